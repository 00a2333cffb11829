#!/usr/bin/env bash
# Rewrites the committed ABI lists (entries/<family>/<family>.abilist,
# runtime/runtime.abilist) from the tables, after an intended change. Review
# the diff (git diff -- '*.abilist') before committing it with the tables.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
jobs="$(wox_jobs)"
bash "$root/scripts/setup.sh"
[[ -f "$root/build/build.ninja" ]] || wox_configure "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target wox_generated -j "$jobs"
built="$root/build/gen/abilist"
# Lists of families that have no tables any more go.
(cd "$root" && find entries runtime -name '*.abilist') | while IFS= read -r rel; do
  [[ -f "$built/$rel" ]] || rm -f "$root/$rel"
done
(cd "$built" && find . -name '*.abilist') | while IFS= read -r rel; do
  cp "$built/$rel" "$root/$rel"
done
git -C "$root" --no-pager diff --stat -- '*.abilist' || true
