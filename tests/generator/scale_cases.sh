#!/usr/bin/env bash
# The generator's work grows with its input, not with its square nor with
# the length of a table's path for each function. Each case is a large
# generated table (and family rule file) of a simple kind, written at two
# sizes, the second with every dimension doubled; the generator must build
# or refuse both as expected, and, where valgrind can count the
# instructions it executes (a count the machine's load does not change),
# the larger must take at most 3 times the instructions of the smaller
# (twice, for work that grows with the input; four times, for work that
# grows with its square).
#   scale_cases.sh GENERATOR CASE [count|result]
set -uo pipefail
generator="$1" case="$2" mode="${3:-count}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

# Writes the case at size factor $1 below $2 (the source directory) and
# prints the directory of its tables; sets expect.
write_case() {
  local k="$1" source="$2" directory="$2/entries/case"
  expect=ok
  case "$case" in
    columns)
      # One row under 25,000 x k reader-only columns, their names of one length.
      mkdir -p "$directory"
      wide_table $((25000 * k)) "names | backend | result" "[a_column_for_readers_only_%06d]" "entry | = | none" "%d" \
        >"$directory/case.tbl"
      ;;
    repeated_column)
      # 25,000 x k columns and the first again.
      mkdir -p "$directory"
      awk -v n=$((25000 * k)) 'BEGIN {
        printf "@columns names | backend | result"
        for (i = 0; i < n; ++i) printf " | [a_column_for_readers_only_%06d]", i
        print " | [a_column_for_readers_only_000000]"; print "| entry | = | none |" }' >"$directory/case.tbl"
      expect="column a_column_for_readers_only_000000 given twice"
      ;;
    rows)
      # 2,500 x k rows, the table 100 x k directories below the source directory.
      directory="$source/entries"
      for ((i = 0; i < 100 * k; ++i)); do directory+="/d"; done
      mkdir -p "$directory"
      awk -v n=$((2500 * k)) 'BEGIN {
        print "@columns names | backend | result"
        for (i = 0; i < n; ++i) print "| entry_" i " | = | none |" }' >"$directory/case.tbl"
      ;;
    forms)
      # 7,500 x k forms; each of 2,500 x k rows selects one of them by name.
      mkdir -p "$directory"
      awk -v n=$((7500 * k)) 'BEGIN {
        print "@default result none"
        for (i = 0; i < n; ++i) print "@form f" i " {x}_" i " = {x}_" i }' >"$directory/family.tbl"
      awk -v n=$((2500 * k)) 'BEGIN {
        print "@columns routines | forms"
        for (i = 0; i < n; ++i) print "| r" i " | f" i * 3 " |" }' >"$directory/case.tbl"
      ;;
    defaults)
      # A family of 25,000 x k column defaults, and a table of 1,250 x k rows.
      mkdir -p "$directory"
      awk -v n=$((25000 * k)) 'BEGIN {
        print "@default result none"
        for (i = 0; i < n; ++i) print "@default c" i " " i }' >"$directory/family.tbl"
      awk -v n=$((1250 * k)) 'BEGIN {
        print "@columns names | backend"
        for (i = 0; i < n; ++i) print "| entry_" i " | = |" }' >"$directory/case.tbl"
      ;;
    check_columns)
      # A row of 750 x k functions under 25,000 x k check columns that no
      # template derives.
      mkdir -p "$directory"
      awk -v n=$((750 * k)) 'BEGIN {
        print "@default result none"; print "@default forms all"
        for (i = 0; i < n; ++i) print "@form f" i " {x}_" i " = {x}_" i }' >"$directory/family.tbl"
      wide_table $((25000 * k)) "routines" "=c%d" "r" "-" >"$directory/case.tbl"
      expect="no template of the row derives c0"
      ;;
    *)
      echo "unknown case $case"
      exit 2
      ;;
  esac
  echo "$directory"
}

# Runs the generator on the case at size factor $1, checks its outcome and
# prints the instructions it executed (0 when not counted).
run_case() {
  local k="$1" source="$work/size$1" directory status message instructions=0
  directory="$(write_case "$k" "$source")" || exit 2
  write_case "$k" "$work/scratch$1" >/dev/null  # sets expect in this shell
  local items=("$directory/case.tbl=stubs_case.S")
  [[ -f "$directory/family.tbl" ]] && items+=("$directory/family.tbl")
  local command=("$generator" --source "$source" --out "$source/out" --tables "${items[@]}")
  if [[ $mode == count ]]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${command[@]}" 2>"$work/stderr"
    status=$?
    instructions="$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/stderr")"
    message="$(grep -v '^==[0-9]*==' "$work/stderr")"
    [[ -n $instructions ]] || { echo "valgrind gave no instruction count: $(cat "$work/stderr")" >&2; exit 1; }
  else
    "${command[@]}" 2>"$work/stderr"
    status=$?
    message="$(cat "$work/stderr")"
  fi
  if [[ "$expect" == ok ]]; then
    ((status == 0)) || { echo "size $k: expected success, got status $status: $message" >&2; exit 1; }
  else
    ((status == 1)) && [[ "$message" == *"$expect"* ]] ||
      { echo "size $k: expected \"$expect\", got status $status: $message" >&2; exit 1; }
  fi
  echo "$instructions"
}

small="$(run_case 1)" || exit 1
large="$(run_case 2)" || exit 1
echo "$case: $small instructions at the first size, $large at twice the size"
if [[ $mode == count ]] && ((large > 3 * small)); then
  echo "the work grew more than three times for twice the input"
  exit 1
fi
exit 0
