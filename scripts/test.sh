#!/usr/bin/env bash
# Builds everything and runs every test. WOX_JOBS limits the parallelism of
# both (default: the CPUs this process may run on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
jobs="$(wox_jobs)"
bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
