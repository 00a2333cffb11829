#!/usr/bin/env bash
# The generator's command line: a table goes with the name of the stub file
# the build gives it (TABLE=STUBS), a family rule file alone; the generator
# writes the stubs under that name and refuses anything else. Whatever it
# is given, it either succeeds or stops with status 1 and one line
# "wox_gen: <cause>": never an uncaught exception, an abort or a wait.
#   argument_cases.sh GENERATOR
set -uo pipefail
generator="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/entries/case"
table="$work/entries/case/case.tbl" family="$work/entries/case/family.tbl"
printf '@columns names | backend | result\n| case_entry | = | none |\n' >"$table"
printf '# a family rule file\n@fail silent\n' >"$family"

failures=0
# Runs the generator (at most 10 s: a run that waits for input fails),
# under the command in `runner`, if any.
runner=()
run() {
  timeout 10 "${runner[@]}" "$generator" "$@" >"$work/stdout" 2>"$work/stderr"
}

# expect ok|<message>, then the --tables items.
check() {
  local expect="$1"
  shift
  run --source "$work" --out "$work/out" --tables "$@"
  local status=$? message
  message="$(cat "$work/stderr")"
  if [[ "$expect" == ok ]]; then
    ((status == 0)) || { echo "FAIL ($*): expected success, got $status: $message"; ((++failures)); }
  elif ((status == 0)) || [[ "$message" != *"wox_gen: arguments: $expect"* ]]; then
    echo "FAIL ($*): expected \"$expect\", got status $status: $message"
    ((++failures))
  fi
}

# <message>, then the whole command line: status 1 and one line that starts
# with "wox_gen: " and holds the message.
refuse() {
  local expect="$1"
  shift
  run "$@"
  local status=$? message lines
  message="$(cat "$work/stderr")"
  lines="$(wc -l <"$work/stderr")"
  if ((status != 1)) || ((lines != 1)) || [[ "$message" != "wox_gen: "*"$expect"* ]]; then
    echo "FAIL ($*): expected status 1 and one line with \"$expect\", got status $status: $message"
    ((++failures))
  fi
}

check "a table without the name of its stub file" "$table"
check "a table without the name of its stub file" "$family" "$table"
check "a family rule file has no stub file" "$family=stubs_family.S" "$table=stubs_case.S"
check "a stub file name without a directory" "$table=sub/stubs_case.S"
check "a stub file name without a directory" "$table="
check ok "$family" "$table=named_by_the_build.S"
[[ -f "$work/out/named_by_the_build.S" ]] ||
  { echo "FAIL: the stub file is not written under the given name"; ((++failures)); }
grep -q "WOX_HOST_STUB case_entry" "$work/out/named_by_the_build.S" 2>/dev/null ||
  { echo "FAIL: the named stub file does not hold the table's stub"; ((++failures)); }

# A family rule file governs the tables given with it; without any table
# there is nothing to build.
check "no table given" "$family"
check "no table given"
out=(--out "$work/out")
refuse "arguments: --source DIR --out DIR --tables ITEM... required" --source "$work" --tables "$table=s.S"
refuse "arguments: --source DIR --out DIR --tables ITEM... required" --out "$work/out" --tables "$table=s.S"
refuse "arguments: --out needs a directory" --source "$work" --tables "$table=s.S" --out
refuse "arguments: --source needs a directory" --source
refuse "arguments: unknown option --verbose" --verbose --source "$work" "${out[@]}" --tables "$table=s.S"
refuse "arguments: unknown option --verbose" --source "$work" "${out[@]}" --tables "$table=s.S" --verbose
refuse "arguments: unexpected $table" --source "$work" "${out[@]}" "$table=s.S"
refuse "arguments: no table given" --source "$work" "${out[@]}"

# Tables and family rule files that cannot be read.
refuse "$work/entries/case/absent.tbl: no such file" --source "$work" "${out[@]}" \
  --tables "$work/entries/case/absent.tbl=s.S"
refuse "$work/entries/absent/family.tbl: no such file" --source "$work" "${out[@]}" \
  --tables "$work/entries/absent/family.tbl" "$table=s.S"
mkdir -p "$work/entries/odd/directory.tbl" "$work/entries/odd_family/family.tbl"
refuse "$work/entries/odd/directory.tbl: not a regular file" --source "$work" "${out[@]}" \
  --tables "$work/entries/odd/directory.tbl=s.S"
refuse "$work/entries/odd_family/family.tbl: not a regular file" --source "$work" "${out[@]}" \
  --tables "$work/entries/odd_family/family.tbl" "$table=s.S"
mkdir -p "$work/entries/fifo" "$work/entries/fifo_family"
mkfifo "$work/entries/fifo/fifo.tbl" "$work/entries/fifo_family/family.tbl"
refuse "$work/entries/fifo/fifo.tbl: not a regular file" --source "$work" "${out[@]}" \
  --tables "$work/entries/fifo/fifo.tbl=s.S"
refuse "$work/entries/fifo_family/family.tbl: not a regular file" --source "$work" "${out[@]}" \
  --tables "$work/entries/fifo_family/family.tbl" "$table=s.S"
refuse "/dev/null: not a regular file" --source "$work" "${out[@]}" --tables "/dev/null=s.S"
# A regular file whose reading fails (no page at address 0): an I/O error,
# not a shorter table.
refuse "/proc/self/mem: cannot read" --source "$work" "${out[@]}" --tables "/proc/self/mem=s.S"

# Outputs that cannot be written.
: >"$work/plain_file"
refuse "Not a directory" --source "$work" --out "$work/plain_file/out" --tables "$table=s.S"
mkdir -p "$work/out_with_directory/s.S"
refuse "s.S: cannot write" --source "$work" --out "$work/out_with_directory" --tables "$table=s.S"
# A write that fails part way (the file size limit, its signal ignored).
awk 'BEGIN { print "@columns names | backend | result"; for (i = 0; i < 100; ++i) print "| entry_" i " | = | none |" }' \
  >"$work/entries/case/long.tbl"
runner=(bash -c 'ulimit -f 1; trap "" XFSZ; exec "$0" "$@"')
refuse "s.S: cannot write" --source "$work" --out "$work/out_limited" --tables "$work/entries/case/long.tbl=s.S"
runner=()
((failures == 0))
