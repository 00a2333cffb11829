#!/usr/bin/env bash
# The main job: build the library, the open back end and the demonstration
# programs (no test, fixture or benchmark: scripts/test.sh builds those into
# the same build/), then run them (C and Fortran) through libwox_rt.so.2
# into the open back end (build/backend), whose back-end names forward to
# OpenBLAS and FFTW3 (WOX_PROVIDER names another provider). The C program
# also shows the back end's version string and dgemm_ speed through the
# library beside the provider called directly. The Fortran program is a
# gfortran one, so it runs under the GNU interface layer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" --target wox_demos
export LD_LIBRARY_PATH="$root/build/backend"
"$root/build/examples/wox_demo"
if [[ -x "$root/build/examples/wox_demo_fortran" ]]; then
  echo
  WOX_INTERFACE_LAYER=GNU "$root/build/examples/wox_demo_fortran"
fi
