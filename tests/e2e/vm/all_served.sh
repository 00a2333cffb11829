#!/usr/bin/env bash
# The open back end serves every vector-math routine of the fixture:
# wox_vm.h, written from what the back end's interface libraries define,
# declares each unit (vdSin, vdSinI) with its _64 form, its mode form (vmdSin)
# and the mode form's _64 form.
#
#   all_served.sh <entries.tsv> <wox_vm.h>
set -u
fixture="$1" header="$2"

# The units: the plain C names of the family's host stubs (not the services).
units="$(awk -F'\t' '/^# / { sub(/^# /, ""); for (i = 1; i <= NF; ++i) column[$i] = i; next }
  $column["family"] == "vm" && $column["template"] == "host" && $1 ~ /^v[sdcz]/ && $1 !~ /_64$/ { print $1 }' \
  "$fixture" | sort)"
if [[ -z $units ]]; then
  echo "FAIL: $fixture lists no vector-math routine"
  exit 1
fi
expected="$(for unit in $units; do
  mode="vm${unit#v}"
  printf '%s\n' "$unit" "${unit}_64" "$mode" "${mode}_64"
done | sort)"
declared="$(sed -n 's/^void \(vm\{0,1\}[sdcz][A-Za-z0-9]*\(_64\)\{0,1\}\)(.*/\1/p' "$header" | sort)"
missing="$(comm -23 <(echo "$expected") <(echo "$declared"))"
if [[ -n $missing ]]; then
  echo "FAIL: wox_vm.h leaves out $(wc -l <<<"$missing") of the $(wc -l <<<"$expected") forms of the" \
    "$(wc -l <<<"$units") routines:"
  echo "$missing"
  exit 1
fi
echo "$(wc -l <<<"$units") of the $(wc -l <<<"$units") routines served, each with its _64, mode and mode _64 forms"
