#!/usr/bin/env bash
# Runs the generator on one case table and checks the outcome its first line
# announces: "# expect: ok", or "# expect: <text>" for a build that must stop
# with <text> and the table's file name and line in its message. That
# first line is not part of the table: a case of that line alone is an
# empty table.
set -uo pipefail
generator="$1" case_file="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
expect="$(head -n 1 "$case_file" | sed -n 's/^# expect: //p')"
[[ -n "$expect" ]] || { echo "no '# expect:' line in $case_file"; exit 2; }
# A case may bring its family rule file: the lines after "# family:" up to
# "# table:" go to family.tbl beside the table.
mkdir -p "$work/entries/case"
table="$work/entries/case/case.tbl"
: >"$table"
awk -v family="$work/entries/case/family.tbl" -v table="$table" '
  NR == 1 || (NR == 2 && /^# decode escapes$/) { next }
  /^# family:$/ { out = family; next }
  /^# table:$/ { out = table; next }
  { print > (out ? out : table) }' "$case_file"
# A case whose second line is "# decode escapes" writes its stray bytes as
# \xHH escapes; they are decoded before the generator reads the table.
if [[ "$(sed -n 2p "$case_file")" == "# decode escapes" ]]; then
  printf '%b' "$(cat "$table")" >"$table.decoded" && mv "$table.decoded" "$table"
fi
tables=("$table=stubs_case.S")
[[ -f "$work/entries/case/family.tbl" ]] && tables+=("$work/entries/case/family.tbl")
"$generator" --source "$work" --out "$work/out" --tables "${tables[@]}" 2>"$work/stderr"
status=$?
message="$(cat "$work/stderr")"
if [[ "$expect" == ok ]]; then
  [[ $status -eq 0 ]] || { echo "expected success, got status $status: $message"; exit 1; }
  exit 0
fi
[[ $status -ne 0 ]] || { echo "expected the generator to stop with: $expect"; exit 1; }
[[ "$message" == *"$expect"* ]] || { echo "expected \"$expect\" in: $message"; exit 1; }
[[ "$message" =~ \.tbl:[0-9]+: ]] || { echo "no file name and line in: $message"; exit 1; }
exit 0
