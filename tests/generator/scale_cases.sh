#!/usr/bin/env bash
# The generator's work grows with its input, not with its square nor with
# the length of a table's path for each function: a large generated table
# (and family rule file) of a simple kind is built or refused within a
# bound that such work far exceeds (BOUND seconds, by default 20).
#   scale_cases.sh GENERATOR CASE [BOUND]
set -uo pipefail
generator="$1" case="$2" bound="${3:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

directory="$work/entries/case"
expect=ok
# Writes "@columns FIRST | <n> columns written by the printf format COLUMN"
# and "| CELLS | <n> cells CELL |" (CELL with %d for the column's number).
wide_table() {
  local n="$1" first="$2" column="$3" cells="$4" cell="$5"
  awk -v n="$n" -v first="$first" -v column="$column" -v cells="$cells" -v cell="$cell" 'BEGIN {
    printf "@columns %s", first
    for (i = 0; i < n; ++i) printf " | " column, i
    printf "\n| %s |", cells
    for (i = 0; i < n; ++i) printf " " cell " |", i
    print "" }'
}

case "$case" in
  columns)
    # One row under 200,000 reader-only columns, their names of one length.
    mkdir -p "$directory"
    wide_table 200000 "names | backend | result" "[a_column_for_readers_only_%06d]" "entry | = | none" "%d" \
      >"$directory/case.tbl"
    ;;
  repeated_column)
    # 200,000 columns and the first again.
    mkdir -p "$directory"
    awk 'BEGIN {
      printf "@columns names | backend | result"
      for (i = 0; i < 200000; ++i) printf " | [a_column_for_readers_only_%06d]", i
      print " | [a_column_for_readers_only_000000]"; print "| entry | = | none |" }' >"$directory/case.tbl"
    expect="column a_column_for_readers_only_000000 given twice"
    ;;
  rows)
    # 10,000 rows, the table 300 directories below the source directory.
    directory="$work/entries"
    for ((i = 0; i < 300; ++i)); do directory+="/d"; done
    mkdir -p "$directory"
    awk 'BEGIN {
      print "@columns names | backend | result"
      for (i = 0; i < 10000; ++i) print "| entry_" i " | = | none |" }' >"$directory/case.tbl"
    ;;
  forms)
    # 30,000 forms; each of 10,000 rows selects one of them by name.
    mkdir -p "$directory"
    awk 'BEGIN {
      print "@default result none"
      for (i = 0; i < 30000; ++i) print "@form f" i " {x}_" i " = {x}_" i }' >"$directory/family.tbl"
    awk 'BEGIN {
      print "@columns routines | forms"
      for (i = 0; i < 10000; ++i) print "| r" i " | f" i * 3 " |" }' >"$directory/case.tbl"
    ;;
  defaults)
    # A family of 100,000 column defaults, and a table of 5,000 rows.
    mkdir -p "$directory"
    awk 'BEGIN {
      print "@default result none"
      for (i = 0; i < 100000; ++i) print "@default c" i " " i }' >"$directory/family.tbl"
    awk 'BEGIN {
      print "@columns names | backend"
      for (i = 0; i < 5000; ++i) print "| entry_" i " | = |" }' >"$directory/case.tbl"
    ;;
  check_columns)
    # A row of 3,000 functions under 100,000 check columns that no
    # template derives.
    mkdir -p "$directory"
    awk 'BEGIN {
      print "@default result none"; print "@default forms all"
      for (i = 0; i < 3000; ++i) print "@form f" i " {x}_" i " = {x}_" i }' >"$directory/family.tbl"
    wide_table 100000 "routines" "=c%d" "r" "-" >"$directory/case.tbl"
    expect="no template of the row derives c0"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

items=("$directory/case.tbl=stubs_case.S")
[[ -f "$directory/family.tbl" ]] && items+=("$directory/family.tbl")
start=$(date +%s%N)
timeout $((bound + 5)) "$generator" --source "$work" --out "$work/out" --tables "${items[@]}" 2>"$work/stderr"
status=$?
milliseconds=$((($(date +%s%N) - start) / 1000000))
message="$(cat "$work/stderr")"
echo "$case: status $status after $milliseconds ms"
((milliseconds <= bound * 1000)) || { echo "the generator took more than $bound s"; exit 1; }
if [[ "$expect" == ok ]]; then
  ((status == 0)) || { echo "expected success, got status $status: $message"; exit 1; }
else
  ((status == 1)) && [[ "$message" == *"$expect"* ]] ||
    { echo "expected \"$expect\", got status $status: $message"; exit 1; }
fi
