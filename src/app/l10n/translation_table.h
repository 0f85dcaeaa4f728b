#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace l10n {

// The translations of every English user text. The shipped table comes from translations.tsv:
// comment lines starting with "#", a header "key<TAB>it<TAB>fr<TAB>de", then one row per key
// with a text in every language.
class TranslationTable
{
public:
    // Reads the table text; throws FormatError naming the line of a malformed row, an empty
    // field or a repeated key.
    static TranslationTable parse(const QString &text);
    // The table built into the program, read on first use.
    static const TranslationTable &shipped();

    // The translated languages in table order ("it", "fr", "de"); English has no column.
    const QStringList &languages() const { return m_languages; }
    // Every English key in table order.
    const QStringList &keys() const { return m_keys; }
    // The text for `key` in `language`, or nothing when the table has no such language or key.
    const QString *find(const QString &language, const QString &key) const;

private:
    QStringList m_languages;
    QStringList m_keys;
    QHash<QString, qsizetype> m_rows;
    std::vector<QStringList> m_texts; // per language, one text per row
};

// Turns the escapes of one field back into text: \n line break, \t tab, \\ backslash; throws
// FormatError on any other backslash.
QString unescapeField(QStringView field);

} // namespace l10n
