#!/usr/bin/env bash
# Checks the cross-built bridge, then runs a Wine command with the simulated pedal on a
# pseudo-terminal:
#
#   run_bridge_check.sh DLL PEDAL_SIM LINK -- COMMAND...
#
# DLL        brevado_serial_native.dll: its export directory must name the module and hold the
#            seven exports with ordinals 1 to 7 in name order; it may import from KERNEL32 only
# PEDAL_SIM  the simulated pedal program, started as "pedal_sim --no-tcp --pty LINK"
# COMMAND    the Wine run (the Windows check program opens the COM port that leads to LINK)
#
# Exits with COMMAND's code, 1 when a check fails, 77 (skipped) without the mingw-w64 objdump.
set -uo pipefail

[ $# -ge 5 ] && [ "$4" = "--" ] || { echo "usage: $0 DLL PEDAL_SIM LINK -- COMMAND..." >&2; exit 2; }
dll="$1"
pedal_sim="$2"
link="$3"
shift 4

objdump="$(command -v x86_64-w64-mingw32-objdump || true)"
[ -n "$objdump" ] || { echo "SKIP: x86_64-w64-mingw32-objdump is not installed (bash scripts/setup installs it)"; exit 77; }
[ -f "$dll" ] || { echo "run_bridge_check: $dll not found" >&2; exit 1; }

headers="$("$objdump" -p "$dll")" || { echo "run_bridge_check: objdump failed on $dll" >&2; exit 1; }
failed=0
expect() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected: $(echo "$3" | tr '\n' ' ')"
    echo "  found:    $(echo "$2" | tr '\n' ' ')"
    failed=1
  fi
}
module="$(echo "$headers" | awk '/^Name[ \t]/ { print $NF; exit }')"
expect "the export directory names the module" "$module" "brevado_serial_native.dll"
# "[Ordinal/Name Pointer] Table" lines read "[   0] name"; with ordinal base 1, entry n has
# ordinal n + 1.
base="$(echo "$headers" | awk '/^Ordinal Base/ { print $3; exit }')"
expect "ordinals start at 1" "$base" "1"
exports="$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ { print $NF }')"
expect "the seven exports, in name order" "$exports" "$(printf '%s\n' brevado_configure_serial brevado_open_serial \
  brevado_purge brevado_query_devices brevado_read brevado_timeouts brevado_write)"
imports="$(echo "$headers" | awk '/DLL Name:/ { print toupper($3) }' | sort -u)"
expect "imports from KERNEL32 only" "$imports" "KERNEL32.DLL"
[ "$failed" -eq 0 ] || exit 1

rm -f "$link"
"$pedal_sim" --no-tcp --pty "$link" &
pedal=$!
stop_pedal() { kill "$pedal" 2>/dev/null; wait "$pedal" 2>/dev/null; rm -f "$link"; }
trap stop_pedal EXIT
for _ in $(seq 100); do
  [ -L "$link" ] && break
  kill -0 "$pedal" 2>/dev/null || { echo "run_bridge_check: pedal_sim ended" >&2; exit 1; }
  sleep 0.1
done
[ -L "$link" ] || { echo "run_bridge_check: pedal_sim made no terminal" >&2; exit 1; }

"$@"
