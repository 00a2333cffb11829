#!/usr/bin/env bash
# Configures and builds the library, the stand-in back ends, the tests, the
# demonstration program and the benchmarks into ./build, or only the targets
# named (build.sh --target wox_demos). CMake's output goes to
# build/configure.log; the parts it left out are printed on every run.
# WOX_JOBS limits the build's parallelism (default: the CPUs this process
# may run on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
jobs="$(wox_jobs)"
bash "$root/scripts/setup.sh"
wox_configure "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs" "$@"
