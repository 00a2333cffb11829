#!/usr/bin/env bash
# The vector-math routines the open back end leaves out are exactly those
# the C library has no function for (the README lists them): wox_vm.h,
# written from what the back end serves, declares every unit of the fixture
# but these, and none of these.
#
#   unserved.sh <entries.tsv> <wox_vm.h>
set -u
fixture="$1" header="$2"
expected=""
for base in ErfInv ErfcInv CdfNormInv ExpInt1 Erfcx I0 I1; do
  for precision in s d; do
    expected+="v$precision$base"$'\n'"v$precision${base}I"$'\n'
  done
done
expected="$(sort <<<"${expected%$'\n'}")"
# The units: the plain C names of the family's host stubs (not the services).
units="$(awk -F'\t' '/^# / { sub(/^# /, ""); for (i = 1; i <= NF; ++i) column[$i] = i; next }
  $column["family"] == "vm" && $column["template"] == "host" && $1 ~ /^v[sdcz]/ && $1 !~ /_64$/ { print $1 }' \
  "$fixture" | sort)"
declared="$(sed -n 's/^void \(v[sdcz][A-Za-z0-9]*\)(.*/\1/p' "$header" | sort)"
missing="$(comm -23 <(echo "$units") <(echo "$declared"))"
if [[ "$missing" != "$expected" ]]; then
  echo "FAIL: the routines left out differ from the list"
  diff <(echo "$expected") <(echo "$missing")
  exit 1
fi
echo "$(wc -l <<<"$units") units, $(wc -l <<<"$missing") left out: $(echo $missing)"
