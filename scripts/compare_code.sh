#!/usr/bin/env bash
# Compares the machine code of two builds of the library, function by
# function: each symbol's disassembly of .text with the addresses taken out
# (branch and rip-relative targets kept by symbol name), so that code that
# only moved compares equal. Prints the symbols that differ, or are in one
# library only, and exits 1 when there are any.
#   compare_code.sh OLD_LIBRARY NEW_LIBRARY
set -euo pipefail
old="$1" new="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One line per instruction, "symbol<TAB>instruction", sorted by symbol and
# kept in address order within it.
normalise() {
  objdump -d -w --no-show-raw-insn -j .text "$1" | perl -ne '
    if (/^[0-9a-f]+ <(.+)>:$/) { $symbol = $1; $n = 0; next }
    next unless defined $symbol && /^\s*[0-9a-f]+:\t(.*)$/;
    my $insn = $1;
    $insn =~ s/0x[0-9a-f]+\(%rip\)\s*# [0-9a-f]+ <([^>]+)>/<$1>(%rip)/g;
    $insn =~ s/\b[0-9a-f]+ <([^>]+)>/<$1>/g;
    $insn =~ s/\s+/ /g;
    printf "%s\t%08d\t%s\n", $symbol, $n++, $insn;' | LC_ALL=C sort -t $'\t' -k1,1 -k2,2n
}

normalise "$old" >"$work/old"
normalise "$new" >"$work/new"
cut -f1 "$work/old" | uniq >"$work/old.symbols"
cut -f1 "$work/new" | uniq >"$work/new.symbols"
echo "$(wc -l <"$work/old.symbols") symbols before, $(wc -l <"$work/new.symbols") after;" \
  "$(wc -l <"$work/old") and $(wc -l <"$work/new") instructions"
status=0
if ! diff -q "$work/old.symbols" "$work/new.symbols" >/dev/null; then
  echo "symbols in one library only:"
  diff "$work/old.symbols" "$work/new.symbols" | grep "^[<>]" | head -50 || true
  status=1
fi
if ! diff -q "$work/old" "$work/new" >/dev/null; then
  echo "symbols whose code differs:"
  diff "$work/old" "$work/new" | grep "^[<>]" | cut -f1 | cut -c3- | sort -u | head -50 || true
  status=1
fi
((status)) || echo "the code of every symbol is identical"
exit $status
