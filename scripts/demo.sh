#!/usr/bin/env bash
# The main job: build, then run the demonstration programs (C and Fortran)
# through libwox_rt.so.2 into the forwarding back end, whose back-end names
# forward to the open reference BLAS, CBLAS, LAPACK and LAPACKE libraries.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
export LD_LIBRARY_PATH="$root/build/test-fixtures/reference-forwarding"
"$root/build/examples/wox_demo"
if [[ -x "$root/build/examples/wox_demo_fortran" ]]; then
  echo
  "$root/build/examples/wox_demo_fortran"
fi
