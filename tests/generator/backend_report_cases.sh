#!/usr/bin/env bash
# What configure reports of the open back end, from backend_gen run on the
# real provider table and ABI lists over library directories holding some
# of the providers (links to the installed files): what each family gets,
# and for each missing library its package and what its absence takes
# away. The report of the build itself agrees with the names it serves.
#   backend_report_cases.sh BACKEND_GEN SOURCE_DIR BACKEND_GEN_DIR PROVIDER_LIBDIR
set -uo pipefail
generator="$1" source="$2" generated="$3" libdir="${4%/}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  ((++failures))
}
abi_lists=("$source"/entries/*/*.abilist "$source/runtime/runtime.abilist")

# The files of providers.tbl, below the library directory.
mapfile -t files < <(cut -f4 "$generated/providers.tsv" | sed "s|^$libdir/||" | sort -u)

# Links the files given (those installed) into a fresh library directory.
library_directory() { # name file...
  local dir="$work/$1" file
  mkdir -p "$dir"
  for file in "${@:2}"; do
    [[ -e $libdir/$file ]] || continue
    mkdir -p "$dir/$(dirname "$file")"
    ln -s "$libdir/$file" "$dir/$file"
  done
}

# The report's lines over a library directory.
report() { # name
  "$generator" --providers "$source/backend/providers.tbl" --libdir "$work/$1" \
    --configure "$work/$1.cmake" --abi-lists "${abi_lists[@]}" || return 1
  sed -n '/^set(WOX_BACKEND_REPORT/,/)$/{s/^  "\(.*\)")\?$/\1/p}' "$work/$1.cmake" | sed 's/\\\([\\"$]\)/\1/g'
}

expect_line() { # case pattern (an extended regular expression of a whole line)
  grep -qxE -- "$2" "$work/$1.report" || fail "$1: no line matching [$2] in:
$(cat "$work/$1.report")"
}

number='[0-9]{1,3}(,[0-9]{3})*'

# ---- only the 32-bit OpenBLAS, as on a machine with that one package
library_directory openblas32 openblas-pthread/libopenblas.so.0 openblas-pthread/libblas.so.3 \
  openblas-pthread/liblapack.so.3
if [[ ! -e $libdir/openblas-pthread/libopenblas.so.0 ]]; then
  echo "skipped the 32-bit OpenBLAS case: $libdir/openblas-pthread/libopenblas.so.0 not installed"
elif report openblas32 >"$work/openblas32.report"; then
  expect_line openblas32 "BLAS, CBLAS and LAPACK with 32-bit integers: $number names, by openblas \(without libtmglib\.so\.3\)"
  expect_line openblas32 "LAPACKE with 32-bit integers \(\`LAPACKE_dgesv\`, up to $number names\) not served"
  expect_line openblas32 "LAPACKE with 64-bit integers \(\`LAPACKE_dgesv_64\`, up to $number names\) not served"
  expect_line openblas32 "BLAS, CBLAS and LAPACK with 64-bit integers \(\`DDOT_64\`, up to $number names\) not served"
  expect_line openblas32 "FFTW3 in double precision \(\`fftw_execute\`, up to $number names\) not served"
  expect_line openblas32 "$number back-end names served \($number by the core, 0 by the 64-bit interface libraries, $number complex-valued routines\), $number of the entries' $number by no provider"
  expect_line openblas32 "liblapacke64\.so\.3 missing \(package liblapacke64\): LAPACKE with 64-bit integers \(\`LAPACKE_dgesv_64\`, up to $number names\) not served"
  expect_line openblas32 "openblas64-pthread/libopenblas64\.so\.0 missing \(package libopenblas64-0-pthread\): BLAS, CBLAS and LAPACK with 64-bit integers .*"
  expect_line openblas32 "libtmglib\.so\.3 missing \(package libtmglib3\): .*the routines of BLAS, CBLAS and LAPACK with 32-bit integers that only it defines are missing from openblas, blis, reference and system"
  expect_line openblas32 "libblis\.so\.4 missing \(package libblis4-pthread\): .*WOX_PROVIDER=blis fails for BLAS and LAPACK \(32-bit integers\)"
  expect_line openblas32 "libfftw3f\.so\.3 missing \(package libfftw3-single3\): FFTW3 in single precision \(\`fftwf_execute\`, up to $number names\) not served"
  grep -q "openblas-pthread/libopenblas.so.0 missing" "$work/openblas32.report" && fail "an installed library said missing"
else
  fail "the generator failed over the 32-bit OpenBLAS alone"
fi

# ---- all but the 32-bit OpenBLAS: the default gives way to the fallback
mapfile -t without_default < <(printf '%s\n' "${files[@]}" | grep -v '^openblas-pthread/')
library_directory without-openblas "${without_default[@]}"
if report without-openblas >"$work/without-openblas.report"; then
  expect_line without-openblas "openblas-pthread/libopenblas\.so\.0 missing \(package libopenblas0-pthread\): the default provider openblas cannot be loaded for BLAS and LAPACK \(32-bit integers\) \(the fallback system serves it\)"
  expect_line without-openblas "BLAS, CBLAS and LAPACK with 32-bit integers: $number names, by .*reference and system"
  expect_line without-openblas "BLAS, CBLAS and LAPACK with 64-bit integers: $number names, by openblas, .*system"
else
  fail "the generator failed without the 32-bit OpenBLAS"
fi

# ---- the libraries installed here: the report agrees with the build's
# served names (served.tsv, from the fixture rather than the ABI lists)
served="$(awk -F'\t' '$2 != "-"' "$generated/served.tsv" | wc -l)"
total="$(sed -n 's/^  "\([0-9,]*\) back-end names served .*/\1/p' "$generated/providers.cmake")"
[[ -n $total ]] || fail "the build's providers.cmake has no total"
[[ ${total//,/} == "$served" ]] || fail "configure reported $total names served, the build serves $served"
missing_here=0
for file in "${files[@]}"; do [[ -e $libdir/$file ]] || missing_here=1; done
if ((missing_here == 0)); then
  grep -qxF '  "every provider library of providers.tbl is installed")' "$generated/providers.cmake" ||
    fail "every library is installed here, and the report does not say so"
fi

((failures)) && exit 1
echo "the back end's report over the 32-bit OpenBLAS alone and without it, and as built here"
