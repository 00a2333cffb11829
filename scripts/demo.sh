#!/usr/bin/env bash
# The main job: build, then run the demonstration program through
# libwox_rt.so.2 into the stand-in back ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
LD_LIBRARY_PATH="$root/build/standin/full" "$root/build/examples/wox_demo"
