#!/usr/bin/env bash
# The names README.md's "Troubleshooting" gives as examples of routines the
# back end does not serve (its row for "Error on loading function X."):
# none is defined by the open back end's libraries, as the README's own
# command (nm -D --defined-only ... | grep -w X) would show; and each is a
# name of the fixture (an entry, its alias or its back-end name), so the
# examples are real ones.
#
#   check_readme_unserved.sh README BACKEND-DIRECTORY ENTRIES-TSV
set -u
readme="$1" backend="$2" entries="$3"
row="$(grep -F '| `Orvik Tavrel FATAL ERROR: Error on loading function X.`' "$readme")"
[[ -n $row ]] || { echo "FAIL: README.md has no Troubleshooting row for \"Error on loading function X.\""; exit 1; }
cause="$(awk -F' [|] ' '{ print $2 }' <<<"$row")"
mapfile -t names < <(grep -oE '`[A-Za-z_][A-Za-z0-9_]*`' <<<"$cause" | tr -d '`' | grep -vxE 'X|_' | sort -u)
((${#names[@]} >= 4)) || { echo "FAIL: the row names only ${#names[@]} examples: ${names[*]}"; exit 1; }

defined="$(nm -D --defined-only "$backend"/libwox_*.so.2 2>/dev/null | awk 'NF == 3 { print $3 }' | sed 's/@.*//' | sort -u)"
[[ -n $defined ]] || { echo "FAIL: no back-end library with defined names in $backend"; exit 1; }
known="$(awk -F'\t' '!/^#/ { print $1; print $5; n = split($2, aliases, ","); for (i = 1; i <= n; ++i) print aliases[i] }' \
  "$entries" | sort -u)"
failures=0
for name in "${names[@]}"; do
  if grep -qxF -- "$name" <<<"$defined"; then
    echo "FAIL: $name is given as a name the back end does not serve, and the back end defines it"
    failures=$((failures + 1))
  elif ! grep -qxF -- "$name" <<<"$known"; then
    echo "FAIL: $name is no entry, alias or back-end name of the fixture"
    failures=$((failures + 1))
  else
    echo "ok: $name is not served"
  fi
done
((failures == 0)) || exit 1
echo "PASS: the ${#names[@]} names the README gives as unserved are absent from the back end"
