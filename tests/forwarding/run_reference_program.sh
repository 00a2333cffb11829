#!/usr/bin/env bash
# Runs one unmodified reference test program through the entry library and
# the open back end, and judges its report.
#
#   run_reference_program.sh --program P [--input F]... --clients DIR --backend DIR
#       --provider NAME --exports FILE [--layer L] [--preload LIB] [--also LIB]...
#       --kind blas|lapack
#
# The program runs once per --input (standard input), or once without.
# --clients holds libblas.so.3-style links to the entry library; --backend
# the back end's libraries, which compute with the provider NAME
# (WOX_PROVIDER). A program needing a name the entry library does not export
# fails; names defined by --also libraries (helpers of the test suite, not
# of the product) are not required. A program that is not installed is
# skipped (exit 77).
set -u

program="" clients="" backend="" provider="" exports="" layer="" preload="" kind=""
also=()
inputs=()
while (($#)); do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --input) inputs+=("$2"); shift 2 ;;
    --clients) clients="$2"; shift 2 ;;
    --backend) backend="$2"; shift 2 ;;
    --provider) provider="$2"; shift 2 ;;
    --exports) exports="$2"; shift 2 ;;
    --layer) layer="$2"; shift 2 ;;
    --preload) preload="$2"; shift 2 ;;
    --also) also+=("$2"); shift 2 ;;
    --kind) kind="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

if [[ ! -x "$program" ]]; then
  echo "SKIP: $program is not installed"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Unversioned names the program takes from its libraries: the BLAS, CBLAS
# and LAPACK routines (the run-time libraries' names carry versions).
nm -D --undefined-only "$program" | awk '$1 == "U" && $2 !~ /@/ {print $2}' | sort -u >"$work/needed"
sort -u "$exports" >"$work/exports"
for library in "${also[@]}"; do
  nm -D --defined-only "$library" | awk '{print $3}' >>"$work/exports"
done
sort -u -o "$work/exports" "$work/exports"
comm -23 "$work/needed" "$work/exports" >"$work/missing"
if [[ -s "$work/missing" ]]; then
  count=$(wc -l <"$work/missing")
  names=$(head -8 "$work/missing" | tr '\n' ' ')
  echo "FAIL: the entry library lacks $count name(s) this program calls: $names..."
  exit 1
fi

clients="$(realpath "$clients")" backend="$(realpath "$backend")"
# The dynamic loader's record of the files it loaded (LD_DEBUG=files): proof
# that the program ran through the entry library into the back end rather
# than into a system library of the same name.
environment=(LD_LIBRARY_PATH="$clients:$backend" WOX_PROVIDER="$provider"
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded")
[[ -n "$layer" ]] && environment+=(WOX_INTERFACE_LAYER="$layer")
[[ -n "$preload" ]] && environment+=(LD_PRELOAD="$preload")

# The report: standard output plus any summary file the program wrote, for
# every run; the status is the first non-zero one.
cd "$work"
((${#inputs[@]})) || inputs=(/dev/null)
status=0
: >"$work/report"
for input in "${inputs[@]}"; do
  mkdir -p "$work/run" && cd "$work/run"
  env "${environment[@]}" "$program" <"$input" >"$work/stdout" 2>&1
  run_status=$?
  ((status == 0)) && status=$run_status
  [[ "$input" != /dev/null ]] && echo "==== $(basename "$input")" >>"$work/report"
  cat "$work/stdout" >>"$work/report"
  for summary in "$work"/run/*.out; do
    [[ -f "$summary" ]] && cat "$summary" >>"$work/report"
  done
  cd "$work" && rm -rf "$work/run"
done

verdict=""
if ! cat "$work"/loaded.* 2>/dev/null | grep -qxE "[[:space:]]*[0-9]+:[[:space:]]*calling init: $backend/libwox_core\.so\.2"; then
  verdict="the back end was never loaded: the program did not run through the entry library"
fi
[[ -z "$verdict" ]] && case "$kind" in
  blas)
    passed=$(grep -c 'PASS' "$work/report")
    if ((status != 0)); then verdict="exit status $status"
    elif grep -qiE 'fail|suspect|\*\*\*\*' "$work/report"; then verdict="failures reported"
    elif ((passed == 0)); then verdict="no test reported passing"
    elif [[ "$(basename "$program")" =~ blat[23] ]] && ! grep -q 'END OF TESTS' "$work/report"; then
      verdict="the report does not end"
    fi
    ;;
  lapack)
    passed=$(grep -ciE 'passed' "$work/report")
    if ((status != 0)); then verdict="exit status $status"
    elif grep -iE 'fail' "$work/report" | grep -vqE '^ *0 out of'; then verdict="failures reported"
    elif (($(grep -ci 'End of tests' "$work/report") < ${#inputs[@]})); then
      verdict="a report does not end"
    fi
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

if [[ -n "$verdict" ]]; then
  echo "FAIL: $(basename "$program"): $verdict"
  grep -iE -B2 -A2 'fail|suspect|\*\*\*\*|error' "$work/report" | head -60
  echo "---- end of the report:"
  tail -20 "$work/report"
  exit 1
fi
echo "PASS: $(basename "$program"): $passed passing lines, no failure reported"
exit 0
