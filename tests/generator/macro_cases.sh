#!/usr/bin/env bash
# The stub macros assemble the transfer form the generator gives them and
# stop the assembly with their message where that form cannot place what
# the stub passes on.
#   macro_cases.sh C_COMPILER MACRO_DIRECTORY
set -uo pipefail
compiler="$1" macros="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# expect ok|<message>, macro file, macro call.
check() {
  local expect="$1" file="$2" call="$3"
  {
    printf '#include "wox_slot_macros.h"\n#include "%s"\n' "$file"
    printf '        WOX_SLOT slot\n        WOX_BACKEND_NAME name, name\n        %s\n' "$call"
  } >"$work/case.S"
  "$compiler" -c -I "$macros" -o "$work/case.o" "$work/case.S" 2>"$work/stderr"
  local status=$? message
  message="$(cat "$work/stderr")"
  if [[ "$expect" == ok ]]; then
    ((status == 0)) || { echo "FAIL ($call): expected to assemble: $message"; ((++failures)); }
  elif ((status == 0)) || [[ "$message" != *"$expect"* ]]; then
    echo "FAIL ($call): expected \"$expect\", got status $status: $message"
    ((++failures))
  fi
}

pass=wox_pass_macros.h adapter=wox_adapter_macros.h
head="entry, slot, name, fill, exit"
# Six words and a hidden length: the seventh word is a stack word.
check ok "$pass" "WOX_FORTRAN_STUB $head, jump, 5, 1"
check ok "$pass" "WOX_FORTRAN_STUB $head, call, 6, 1"
check "the jump form places appended values in registers only" "$pass" "WOX_FORTRAN_STUB $head, jump, 6, 1"
check "the jump form places appended values in registers only" "$pass" "WOX_FORTRAN_STUB $head, jump, 9, 0"
check "the form is jump or call, not tail" "$pass" "WOX_FORTRAN_STUB $head, tail, 3, 1"
check ok "$pass" "WOX_SIGN_EXTENDING_STUB $head, jump, 6, 6"
check ok "$pass" "WOX_SIGN_EXTENDING_STUB $head, call, 8, 2, 8"
check "the jump form sign-extends register arguments only" "$pass" "WOX_SIGN_EXTENDING_STUB $head, jump, 8, 8"
check "the form is jump or call, not calling" "$pass" "WOX_SIGN_EXTENDING_STUB $head, calling, 2, 2"
# Six references, then a descriptor: two stack slots where the adapter
# received one.
check ok "$adapter" "WOX_ADAPTER entry, callee, tail, none, 0, P, P, P, P, P, P, P"
check ok "$adapter" "WOX_ADAPTER entry, callee, calling, none, 0, P, P, P, P, P, P, D"
check "the tail form cannot place the entry's stack slots" "$adapter" \
  "WOX_ADAPTER entry, callee, tail, none, 0, P, P, P, P, P, P, D"
check "the form is tail or calling, not call" "$adapter" "WOX_ADAPTER entry, callee, call, none, 0, P"
((failures == 0))
