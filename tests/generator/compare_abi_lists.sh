#!/usr/bin/env bash
# Compares the ABI lists the generator built from the tables with the
# committed ones: every family's list must be committed, unchanged, and no
# committed list may be left without tables. Prints the difference.
#   compare_abi_lists.sh SOURCE_DIR BUILT_DIR
set -uo pipefail
source_dir="$1" built_dir="$2"
status=0
while IFS= read -r built; do
  rel="${built#"$built_dir"/}"
  committed="$source_dir/$rel"
  if [[ ! -f "$committed" ]]; then
    echo "not committed: $rel"
    status=1
  elif ! diff -u --label "committed $rel" --label "built $rel" "$committed" "$built"; then
    status=1
  fi
done < <(find "$built_dir" -name '*.abilist' | sort)
while IFS= read -r committed; do
  rel="${committed#"$source_dir"/}"
  [[ -f "$built_dir/$rel" ]] || { echo "committed but no longer built: $rel"; status=1; }
done < <(cd "$source_dir" && find entries runtime -name '*.abilist' | sort | sed "s|^|$source_dir/|")
if ((status)); then
  echo
  echo "The tables no longer build the committed ABI. If the change is intended,"
  echo "run 'bash scripts/update_abi.sh' and commit the lists with the tables."
fi
exit $status
