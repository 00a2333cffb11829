#!/usr/bin/env bash
# Each kernel source of vector math's engine is compiled once per build,
# with its vector code's flags, whatever number of cores and stand-ins link
# it: the build's compile commands (ninja -t commands) are read.
#   kernels_compiled_once.sh <build directory> <source directory>
set -euo pipefail
build=$1 source=$2
commands=$(ninja -C "$build" -t commands)
status=0
for code_flags in "avx512:-mavx512f" "avx2:-mavx2 -mfma" "sse2:"; do
  code=${code_flags%%:*} flags=${code_flags#*:}
  file="$source/backend/vector_engine/kernels_$code.c"
  compiles=$(grep -F -- " -c $file" <<<"$commands" || true)
  count=$(grep -c . <<<"$compiles" || true)
  if [[ $count != 1 ]]; then
    echo "kernels_$code.c is compiled $count times (once wanted)"
    status=1
  elif [[ -n $flags && $compiles != *" $flags "* ]]; then
    echo "kernels_$code.c is compiled without $flags"
    status=1
  fi
done
grep -F -q -- "-c $source/backend/vector_math/sleef_kernels.c" <<<"$commands" && { echo "an old kernel source is compiled"; status=1; }
[[ $status == 0 ]] && echo "each kernel source compiled once, with its code's flags"
exit $status
