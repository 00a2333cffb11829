#!/usr/bin/env bash
# Runs one end-to-end program through the entry library into the forwarding
# back end and judges it.
#
#   run_e2e.sh --program P --backend DIR --interface FILE [--layer L]
#
# Passes when the program is linked to the entry library and to no BLAS or
# LAPACK of its own, exits 0 with its closing "all results agree" line, and
# the back end's trace shows the core and the interface library FILE loaded
# (the layer chosen by WOX_INTERFACE_LAYER=L, or the default when none).
set -u

program="" backend="" interface="" layer=""
while (($#)); do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --backend) backend="$2"; shift 2 ;;
    --interface) interface="$2"; shift 2 ;;
    --layer) layer="$2"; shift 2 ;;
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
if grep -E 'blas|lapack|tmglib' <<<"$needed"; then
  fail "linked to a BLAS or LAPACK library of its own"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
environment=(LD_LIBRARY_PATH="$(realpath "$backend")" WOX_TEST_TRACE="$work/trace")
if [[ -n "$layer" ]]; then
  environment+=(WOX_INTERFACE_LAYER="$layer")
else
  environment=(-u WOX_INTERFACE_LAYER "${environment[@]}")
fi
env "${environment[@]}" "$program" 2>&1 | tee "$work/output"
status=${PIPESTATUS[0]}

echo "---- back-end libraries loaded: $(tr '\n' ' ' <"$work/trace" 2>/dev/null)"
((status == 0)) || fail "exit status $status"
[[ "$(tail -1 "$work/output")" == "all results agree with the reference answers" ]] ||
  fail "the report does not end in agreement"
grep -qx 'libwox_core.so.2' "$work/trace" 2>/dev/null || fail "the forwarding back end was never loaded"
grep -qx "$interface" "$work/trace" || fail "the interface library $interface was not loaded"
echo "PASS: $(basename "$program")${layer:+ (WOX_INTERFACE_LAYER=$layer)}"
