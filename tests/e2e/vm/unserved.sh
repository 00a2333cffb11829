#!/usr/bin/env bash
# The vector-math routines the open back end leaves out are exactly those
# the README lists as not served (the routines the C library has no
# function for): wox_vm.h, written from what the back end serves, declares
# every unit of the fixture but these and their strided forms, and none of
# them.
#
#   unserved.sh <entries.tsv> <wox_vm.h> [README.md]
set -u
fixture="$1" header="$2"
readme="${3:-$(dirname "$0")/../../../README.md}"

# The README's list: the names after "the C library has no function for:"
# up to "and the strided form of each", each standing for itself and its
# strided form (name + I).
listed="$(tr '\n' ' ' <"$readme" |
  sed -n 's/.*has no function for:\(.*\)and the strided form of each.*/\1/p' |
  grep -o '`v[sd][A-Za-z0-9]*`' | tr -d '`')"
if [[ -z $listed ]]; then
  echo "FAIL: $readme lists no vector-math routine the C library has no function for"
  exit 1
fi
expected="$(for name in $listed; do echo "$name"; echo "${name}I"; done | sort)"
# The units: the plain C names of the family's host stubs (not the services).
units="$(awk -F'\t' '/^# / { sub(/^# /, ""); for (i = 1; i <= NF; ++i) column[$i] = i; next }
  $column["family"] == "vm" && $column["template"] == "host" && $1 ~ /^v[sdcz]/ && $1 !~ /_64$/ { print $1 }' \
  "$fixture" | sort)"
declared="$(sed -n 's/^void \(v[sdcz][A-Za-z0-9]*\)(.*/\1/p' "$header" | sort)"
missing="$(comm -23 <(echo "$units") <(echo "$declared"))"
if [[ "$missing" != "$expected" ]]; then
  echo "FAIL: the routines left out differ from the README's list (< listed, > left out)"
  diff <(echo "$expected") <(echo "$missing")
  exit 1
fi
echo "$(wc -l <<<"$units") units, $(wc -l <<<"$missing") left out, as the README lists: $(echo $missing)"
