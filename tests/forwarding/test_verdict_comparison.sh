#!/usr/bin/env bash
# The comparison mode of run_reference_program.sh, on a stand-in test
# program (verdict_probe.c) that can behave differently through the entry
# library: the same verdicts pass whatever the running times and crash
# addresses, a changed verdict or exit status fails and shows the differing
# lines, and a run that did not compute with the provider given, or did
# not go through the entry library, fails.
#
#   test_verdict_comparison.sh RUNNER PROBE CLIENTS BACKEND EXPORTS OPENBLAS_DIR REFERENCE_LAPACK
set -u
runner="$1" probe="$2" clients="$3" backend="$4" exports="$5" openblas="$6" reference_lapack="$7"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
openblas="$(realpath "$openblas")"
program="$(basename "$probe")"

# case | PROBE_CHANGE | runner arguments (one of --clients, --provider or --direct
# replaces its default) | status | lines the output must hold (";"-separated)
cases=(
  "same verdicts, running times differ|||0|PASS: $program: the same report as on $openblas directly"
  "the provider fails a test directly and through the library alike|fail||0|in both: failures reported;DDOT:    1 out of     1 tests failed"
  "the program crashes in both runs, with other addresses and frames|crash||0|in both: exit status 139"
  "a verdict changed through the library|verdict||1|FAIL: $program: the verdicts through the entry library differ;- All tests for DDOT passed the threshold;+ DDOT:    1 out of     1 tests failed"
  "the exit status changed through the library|status||1|-==== exit status 0;+==== exit status 3"
  "through the library on the reference provider||--provider reference|1|FAIL: $program, run through: no library of $openblas was loaded"
  "the direct run on a directory without the provider||--direct $work/empty|1|FAIL: $program, run direct: no library of $work/empty was loaded"
  "the direct run on the entry library itself||--direct $clients|1|FAIL: $program, run direct: a library of this product was loaded"
  "another LAPACK preloaded into both runs||--preload $reference_lapack|1|FAIL: $program, run direct: another BLAS or LAPACK library was loaded: $reference_lapack"
  "not through the entry library||--clients $work/empty|1|FAIL: $program, run through: the back end was never loaded"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name change arguments want_status want_lines <<<"$row"
  # The defaults, each replaced by an argument of the same option in the row.
  declare -A options=([--clients]="$clients" [--provider]=openblas [--direct]="$openblas")
  extra=()
  read -ra words <<<"$arguments"
  for ((index = 0; index < ${#words[@]}; index += 2)); do
    if [[ -v "options[${words[index]}]" ]]; then
      options[${words[index]}]="${words[index + 1]}"
    else
      extra+=("${words[index]}" "${words[index + 1]}")
    fi
  done
  output="$(PROBE_CHANGE="$change" OPENBLAS_NUM_THREADS=1 bash "$runner" --program "$probe" --kind lapack \
    --backend "$backend" --exports "$exports" --clients "${options[--clients]}" \
    --provider "${options[--provider]}" --direct "${options[--direct]}" "${extra[@]}" 2>&1)"
  status=$?
  problems=()
  ((status == want_status)) || problems+=("exit status $status, expected $want_status")
  IFS=';' read -ra lines <<<"$want_lines"
  for line in "${lines[@]}"; do
    grep -qF -- "$line" <<<"$output" || problems+=("no line with: $line")
  done
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL: $name:"
    printf '  %s\n' "${problems[@]}"
    sed 's/^/  | /' <<<"$output"
  else
    echo "ok: $name"
  fi
  unset options
done
echo "$((${#cases[@]} - failures)) passed, $failures failed"
((failures == 0))
