#!/usr/bin/env bash
# Runs one end-to-end program through the entry library into a stand-in back
# end and judges it (tests/e2e/README.md).
#
#   run_e2e.sh --program P --backend DIR[:DIR...] --interface FILE
#              [--layer WORDS] [--direct D] [--env NAME=VALUE]...
#
# Passes when
#   - P is linked to libwox_rt.so.2 and to no BLAS, LAPACK or FFT library of
#     its own;
#   - P, run with DIR... as its library path, WOX_INTERFACE_LAYER=WORDS
#     (unset without --layer) and the --env settings, exits 0 and its last line begins with
#     "all results agree"; or, with --direct, P prints exactly what D prints
#     (the same program linked directly to the computing library, run as
#     it is), D exits 0 and the output ends with the line "done";
#   - the dynamic loader's record (LD_DEBUG=files) shows the core library
#     and the interface library FILE loaded from DIR....
set -u

program="" backend="" interface="" layer="" direct=""
settings=()
while (($#)); do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --backend) backend="$2"; shift 2 ;;
    --interface) interface="$2"; shift 2 ;;
    --layer) layer="$2"; shift 2 ;;
    --direct) direct="$2"; shift 2 ;;
    --env) settings+=("$2"); shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

fail() {
  echo "FAIL: $(basename "$program"): $*"
  exit 1
}

[[ -x "$program" ]] || fail "not built"
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')"
grep -qx 'libwox_rt.so.2' <<<"$needed" || fail "not linked to libwox_rt.so.2"
if grep -E 'blas|lapack|tmglib|fftw' <<<"$needed"; then
  fail "linked to a BLAS, LAPACK or FFT library of its own"
fi

library_path=""
IFS=: read -ra directories <<<"$backend"
for directory in "${directories[@]}"; do
  library_path+="${library_path:+:}$(realpath "$directory")"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
environment=(LD_LIBRARY_PATH="$library_path" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded" "${settings[@]}")
if [[ -n "$layer" ]]; then
  environment+=(WOX_INTERFACE_LAYER="$layer")
else
  environment=(-u WOX_INTERFACE_LAYER "${environment[@]}")
fi
env "${environment[@]}" "$program" 2>&1 | tee "$work/output"
status=${PIPESTATUS[0]}

# The back-end libraries the loader loaded, as "DIR/FILE".
loaded="$(cat "$work"/loaded.* 2>/dev/null | sed -n 's/.*calling init: \(.*libwox_.*\)$/\1/p' | sort -u)"
echo "---- back-end libraries loaded: $(tr '\n' ' ' <<<"$loaded")"
loaded_from_backend() { # file
  local directory
  for directory in "${directories[@]}"; do
    grep -qxF "$(realpath "$directory")/$1" <<<"$loaded" && return 0
  done
  return 1
}
((status == 0)) || fail "exit status $status"
if [[ -n "$direct" ]]; then
  [[ -x "$direct" ]] || fail "the direct program $direct is not built"
  "$direct" >"$work/direct" 2>&1 || fail "the direct program exits with status $?"
  if ! cmp -s "$work/output" "$work/direct"; then
    diff "$work/direct" "$work/output" | head -20
    fail "the output differs from the direct program's"
  fi
  [[ "$(tail -1 "$work/output")" == "done" ]] || fail "the output does not end in done"
  echo "---- $(wc -l <"$work/output") lines identical to the direct program's"
else
  [[ "$(tail -1 "$work/output")" == "all results agree"* ]] ||
    fail "the report does not end in agreement"
fi
loaded_from_backend libwox_core.so.2 || fail "the back end's core library was never loaded"
loaded_from_backend "$interface" || fail "the interface library $interface was not loaded"
echo "PASS: $(basename "$program")${layer:+ (WOX_INTERFACE_LAYER=$layer)}"
