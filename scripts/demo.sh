#!/usr/bin/env bash
# The main job: build, then run the demonstration programs (C and Fortran)
# through libwox_rt.so.2 into the open back end (build/backend), whose
# back-end names forward to OpenBLAS and FFTW3 (WOX_PROVIDER names another
# provider). The C program also shows the back end's version string and
# dgemm_ speed through the library beside the provider called directly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
export LD_LIBRARY_PATH="$root/build/backend"
"$root/build/examples/wox_demo"
if [[ -x "$root/build/examples/wox_demo_fortran" ]]; then
  echo
  "$root/build/examples/wox_demo_fortran"
fi
