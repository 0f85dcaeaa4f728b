# Reports a capturing lambda written inside a co_await expression, on one line or spread over several.
while (<>) { $src{$ARGV} .= $_; }
for my $file (sort keys %src) {
    my $text = $src{$file};
    $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
    $text =~ s{(?<![:"])//[^\n]*}{}g;
    while ($text =~ /co_await[^;]*?\[[=&a-zA-Z_][=&a-zA-Z_0-9, ]*\]\s*(\([^)]*\)\s*)?(mutable\s*)?(->[^{;]*)?\{/g) {
        my $line = (substr($text, 0, $-[0]) =~ tr/\n//) + 1;
        print "$file:$line\n";
    }
}
