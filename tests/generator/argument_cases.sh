#!/usr/bin/env bash
# The generator's command line: a table goes with the name of the stub file
# the build gives it (TABLE=STUBS), a family rule file alone; the generator
# writes the stubs under that name and refuses anything else.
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
# expect ok|<message>, then the --tables items.
check() {
  local expect="$1"
  shift
  "$generator" --source "$work" --out "$work/out" --tables "$@" >"$work/stdout" 2>"$work/stderr"
  local status=$? message
  message="$(cat "$work/stderr")"
  if [[ "$expect" == ok ]]; then
    ((status == 0)) || { echo "FAIL ($*): expected success, got $status: $message"; ((++failures)); }
  elif ((status == 0)) || [[ "$message" != *"wox_gen: arguments: $expect"* ]]; then
    echo "FAIL ($*): expected \"$expect\", got status $status: $message"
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
((failures == 0))
