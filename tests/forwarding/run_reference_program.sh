#!/usr/bin/env bash
# Runs one unmodified reference test program through the entry library and
# the open back end, and judges it: by the verdicts of its own report, or,
# with --direct, by comparing its report with that of the same program run
# directly on the provider's own libraries.
#
#   run_reference_program.sh --program P [--input F]... --clients DIR --backend DIR
#       --provider NAME --exports FILE [--layer L] [--preload LIB] [--also LIB]...
#       --kind blas|lapack [--direct DIR [--provider-dir DIR]...]
#
# The program runs once per --input (standard input), or once without.
# --clients holds libblas.so.3-style links to the entry library; --backend
# the back end's libraries, which compute with the provider NAME
# (WOX_PROVIDER), under the interface layer --layer (WOX_INTERFACE_LAYER; a
# gfortran program needs GNU). A program needing a name the entry library
# does not export fails; names defined by --also libraries (helpers of the
# test suite, not of the product) are not required. A program that is not
# installed is skipped (exit 77).
#
# Without --direct, the report must show no failure (--kind says how the
# program reports one). With --direct DIR, the program also runs with DIR
# (the provider's directory, holding its libblas.so.3 and liblapack.so.3)
# first on the library path, and the two reports must agree line for line
# once normalised (see normalise_report): the same tests with the same
# verdicts, counts and ratios, and the same exit status for every input,
# whatever the verdicts are. Every line is compared, not only those that
# carry a verdict: the others are the program's fixed text, the same in
# both runs, and the verdict lines take too many forms across the programs
# for a pattern to find them all. Both runs get the same environment otherwise,
# --preload included. Each --provider-dir names another directory of the
# provider's libraries that the through-library run may load (the back end
# serves the few routines that have no 64-bit integer name, such as lsame_
# and dsecnd_, from the 32-bit integer libraries under either layer).
set -u

program="" clients="" backend="" provider="" exports="" layer="" preload="" kind="" direct=""
also=()
provider_dirs=()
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
    --direct) direct="$2"; shift 2 ;;
    --provider-dir) provider_dirs+=("$2"); shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$kind" in
  blas | lapack) ;;
  *) echo "unknown kind '$kind' (blas or lapack)" >&2; exit 2 ;;
esac

if [[ ! -x "$program" ]]; then
  echo "SKIP: $program is not installed"
  exit 77
fi
name="$(basename "$program")"
# The runs take place in a scratch directory: every path made absolute.
program="$(realpath "$program")"
[[ -n "$preload" ]] && preload="$(realpath "$preload")"
for index in "${!inputs[@]}"; do
  inputs[index]="$(realpath "${inputs[index]}")"
done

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
if [[ -n "$direct" ]]; then
  if [[ ! -d "$direct" ]]; then
    echo "FAIL: $name: no directory $direct to run the program on directly"
    exit 1
  fi
  direct="$(realpath "$direct")"
  for index in "${!provider_dirs[@]}"; do
    provider_dirs[index]="$(realpath -m "${provider_dirs[index]}")"
  done
fi
((${#inputs[@]})) || inputs=(/dev/null)

# run_program RUN NAME=VALUE...: runs the program on every input with the
# environment given and the dynamic loader's record of the files it loaded
# (LD_DEBUG=files, in $work/RUN.loaded.*). Writes $work/RUN.report: for
# every input, its name, the program's standard output and error, any
# summary file the program wrote, and its exit status; and $work/RUN.status,
# the first non-zero status.
run_program() {
  local run="$1" input status=0 run_status summary
  shift
  local -a environment=("$@" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$run.loaded")
  [[ -n "$preload" ]] && environment+=(LD_PRELOAD="$preload")
  : >"$work/$run.report"
  for input in "${inputs[@]}"; do
    mkdir -p "$work/run" && cd "$work/run"
    env "${environment[@]}" "$program" <"$input" >"$work/stdout" 2>&1
    run_status=$?
    ((status == 0)) && status=$run_status
    [[ "$input" != /dev/null ]] && echo "==== $(basename "$input")" >>"$work/$run.report"
    cat "$work/stdout" >>"$work/$run.report"
    for summary in "$work"/run/*.out; do
      [[ -f "$summary" ]] && cat "$summary" >>"$work/$run.report"
    done
    echo "==== exit status $run_status" >>"$work/$run.report"
    cd "$work" && rm -rf "$work/run"
  done
  echo "$status" >"$work/$run.status"
}

# The files a run loaded and initialised, one path a line.
loaded_files() {
  cat "$work/$1".loaded.* 2>/dev/null | sed -nE 's/^[[:space:]]*[0-9]+:[[:space:]]*calling init: //p' | sort -u
}

# The lines of standard input that name a file directly in directory $1.
in_directory() {
  awk -v dir="$1/" 'index($0, dir) == 1 && index(substr($0, length(dir) + 1), "/") == 0'
}

# Says what is wrong with the libraries a run loaded, or nothing. Through
# the library: the back end was loaded from --backend (not a system library
# of the same name), and with --direct, a library of that directory was
# too. Directly: a library of --direct was loaded and none of this product
# (the entry library under its own name or --clients, or the back end). In
# both, every BLAS or LAPACK library loaded is one of --direct or a
# --provider-dir or, through the library, the entry library under
# --clients: no other implementation computed.
check_loaded() {
  local run="$1" files
  files="$(loaded_files "$run")"
  if [[ $run == through ]] && ! grep -qxF "$backend/libwox_core.so.2" <<<"$files"; then
    echo "the back end was never loaded: the program did not run through the entry library"
    return
  fi
  [[ -z "$direct" ]] && return
  if [[ -z "$(in_directory "$direct" <<<"$files")" ]]; then
    echo "no library of $direct was loaded: the provider there did not compute"
    return
  fi
  local product
  product="$(in_directory "$clients" <<<"$files"; in_directory "$backend" <<<"$files"; grep '/libwox_rt\.so[^/]*$' <<<"$files")"
  if [[ $run == direct && -n "$product" ]]; then
    echo "a library of this product was loaded: $(head -1 <<<"$product")"
    return
  fi
  local implementations ours others dir
  implementations="$(grep -E '/lib(openblas[^/]*|c?blas(64)?\.so[^/]*|lapack(64)?\.so[^/]*|blis[^/]*)$' <<<"$files")"
  ours="$(for dir in "$direct" "${provider_dirs[@]}"; do in_directory "$dir" <<<"$implementations"; done
    [[ $run == through ]] && in_directory "$clients" <<<"$implementations")"
  others="$(grep -vxF -f <(echo "$ours") <<<"$implementations")"
  [[ -n "$others" ]] && echo "another BLAS or LAPACK library was loaded: $(head -1 <<<"$others")"
}

# The report with what legitimately differs between two runs of the same
# program normalised: the LAPACK programs' running times ("Total time
# used"), and the frames of a crash's backtrace, whose addresses change
# with address-space randomisation and whose number changes with the
# layers a call passes (the entry library and the back end add theirs).
# The signal line and every other line stay. Each line is prefixed with
# the input it belongs to, so that a difference shows its test.
normalise_report() {
  sed -E -e 's/(Total time used =) *[0-9.]+ seconds/\1 (time) seconds/' \
    -e '/^#[0-9]+ +0x[0-9a-f]+ in /d' -e '/^[[:space:]]+at [^ ]+:[0-9]+$/d' "$1" |
    awk '/^==== / && $2 != "exit" {input = $2} {print (input == "" ? "" : "[" input "] ") $0}'
}

# The number of lines of the through-library report that say a test passed.
passing_lines() {
  case "$kind" in
    blas) grep -c 'PASS' "$work/through.report" ;;
    lapack) grep -ciE 'passed' "$work/through.report" ;;
  esac
}

# Says what the report of the through-library run shows wrong, or nothing.
judge_report() {
  local report="$work/through.report" status passed
  status="$(cat "$work/through.status")"
  passed="$(passing_lines)"
  case "$kind" in
    blas)
      if ((status != 0)); then echo "exit status $status"
      elif grep -qiE 'fail|suspect|\*\*\*\*' "$report"; then echo "failures reported"
      elif ((passed == 0)); then echo "no test reported passing"
      elif [[ "$name" =~ blat[23] ]] && ! grep -q 'END OF TESTS' "$report"; then
        echo "the report does not end"
      fi
      ;;
    lapack)
      if ((status != 0)); then echo "exit status $status"
      elif grep -iE 'fail' "$report" | grep -vqE '^ *0 out of'; then echo "failures reported"
      elif (($(grep -ci 'End of tests' "$report") < ${#inputs[@]})); then
        echo "a report does not end"
      fi
      ;;
  esac
}

environment=(LD_LIBRARY_PATH="$clients:$backend" WOX_PROVIDER="$provider")
[[ -n "$layer" ]] && environment+=(WOX_INTERFACE_LAYER="$layer")

if [[ -z "$direct" ]]; then
  run_program through "${environment[@]}"
  verdict="$(check_loaded through)"
  [[ -z "$verdict" ]] && verdict="$(judge_report)"
  if [[ -n "$verdict" ]]; then
    echo "FAIL: $name: $verdict"
    grep -iE -B2 -A2 'fail|suspect|\*\*\*\*|error' "$work/through.report" | head -60
    echo "---- end of the report:"
    tail -20 "$work/through.report"
    exit 1
  fi
  echo "PASS: $name: $(passing_lines) passing lines, no failure reported"
  exit 0
fi

run_program direct LD_LIBRARY_PATH="$direct"
run_program through "${environment[@]}"
for run in direct through; do
  verdict="$(check_loaded "$run")"
  if [[ -n "$verdict" ]]; then
    echo "FAIL: $name, run $run: $verdict"
    exit 1
  fi
done
normalise_report "$work/direct.report" >"$work/direct.normalised"
normalise_report "$work/through.report" >"$work/through.normalised"
lines=$(wc -l <"$work/direct.normalised")
if ! diff -U2 --label "directly on $direct" --label "through the entry library" \
  "$work/direct.normalised" "$work/through.normalised" >"$work/differences"; then
  echo "FAIL: $name: the verdicts through the entry library differ from those on $direct directly:"
  head -80 "$work/differences"
  exit 1
fi
# The provider's own failures, which both runs report alike.
verdict="$(judge_report)"
echo "PASS: $name: the same report as on $direct directly ($lines lines)${verdict:+; in both: $verdict}"
if [[ -n "$verdict" ]]; then
  grep -iE 'fail|suspect|\*\*\*\*|exit status [1-9]' "$work/through.normalised" |
    grep -vE '^(\[[^]]*\] )? *0 out of' | head -20
fi
exit 0
