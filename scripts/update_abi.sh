#!/usr/bin/env bash
# Rewrites the committed ABI lists (entries/<family>/<family>.abilist,
# runtime/runtime.abilist) from the tables, after an intended change. Review
# the diff (git diff -- '*.abilist') before committing it with the tables.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
[[ -f "$root/build/build.ninja" ]] ||
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target wox_generated
built="$root/build/gen/abilist"
# Lists of families that have no tables any more go.
(cd "$root" && find entries runtime -name '*.abilist') | while IFS= read -r rel; do
  [[ -f "$built/$rel" ]] || rm -f "$root/$rel"
done
(cd "$built" && find . -name '*.abilist') | while IFS= read -r rel; do
  cp "$built/$rel" "$root/$rel"
done
git -C "$root" --no-pager diff --stat -- '*.abilist' || true
