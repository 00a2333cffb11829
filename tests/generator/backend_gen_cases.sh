#!/usr/bin/env bash
# backend_gen's reading of the provider table: a table with a provider more
# gives that provider to the run time's model and to CMake; a malformed
# table stops the generator with the row's place and the rule it breaks;
# the forwarding thunks assemble only with a family of the model. And what
# configure reports of the open back end, from backend_gen run on the real
# provider table and ABI lists over library directories holding some of
# the providers (links to the installed files): what each family gets, and
# for each missing library its package and what its absence takes away;
# the report of the build itself agrees with the names it serves.
#   backend_gen_cases.sh BACKEND_GEN CXX_COMPILER C_COMPILER SOURCE_DIR BACKEND_GEN_DIR PROVIDER_LIBDIR
set -uo pipefail
generator="$1" cxx="$2" cc="$3" source="$4" generated="$5" libdir="${6%/}"
forwarding="$source/backend/forwarding"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  ((++failures))
}

# A small valid table: two providers of the integer groups, the FFT one
# and the vector-math one.
base_table() {
  cat <<'EOF'
# provider | name | role | label | threads get | threads set | thread integer | version form | version symbol
| provider | one | default  | One | one_get | one_set | int | description | one_config |
| provider | two | fallback | Two | any     | -       | -   | any         | -          |
| provider | fft | fft      | FFT | -       | -       | -   | string      | fft_version |
| provider | vec | vm       | Vec | -       | -       | -   | -           | -           |
| xerbla   | one | Parameter 1 to ONE was wrong |
# library | provider | group | serves | file | package
| library | one | lp64  | blas    | one/libone.so.1     | libone1    |
| library | one | lp64  | -       | one/libblas.so.3    | libone1    |
| library | one | lp64  | lapacke | liblapacke.so.3     | liblapacke |
| library | one | ilp64 | blas    | one64/libone64.so.1 | libone64-1 |
| library | two | lp64  | blas    | libblas.so.3        | libblas3   |
| library | two | ilp64 | blas    | libblas64.so.3      | libblas64-3 |
| library | fft | fftw  | fft     | libfft.so.3         | libfft3    |
| library | fft | fftwf | fft     | libfftf.so.3        | libfft3    |
| library | vec | vm         | vm      | libvec.so.3     | libvec3    |
| library | vec | vm_threads | threads | libthreads.so.1 | libthreads1 |
EOF
}

printf '# ABI list\nddot fortran slots=wox_slot__ddot:DDOT@host result=double\n' >"$work/case.abilist"
printf '# backend\tresolver\tresult\nDDOT\thost\tdouble\n' >"$work/entries.tsv"
mkdir -p "$work/libdir"

# Runs the generator at configure time on the table in $work/case.tbl.
configure() {
  "$generator" --providers "$work/case.tbl" --libdir "$work/libdir" --configure "$work/providers.cmake" \
    --abi-lists "$work/case.abilist" 2>"$work/stderr"
}

# ---- a provider more is its rows: the model, CMake's list, the message text
{
  base_table
  echo '| provider | three | optional | Three | three_get | three_set | int64 | version | three_version |'
  echo '| xerbla | three | On entry to THREE, parameter 1 |'
  echo '| library | three | lp64  | blas | libthree.so.2   | libthree2   |'
  echo '| library | three | ilp64 | blas | libthree64.so.2 | libthree64-2 |'
} >"$work/case.tbl"
if configure; then
  grep -qxF 'set(WOX_PROVIDERS one two three)' "$work/providers.cmake" || fail "CMake's list lacks the added provider"
  grep -qxF 'set(WOX_PROVIDER_CHOICES_TEXT "one, two or three")' "$work/providers.cmake" ||
    fail "CMake's choices text lacks the added provider"
  grep -qxF "set(WOX_PROVIDER_three_lp64 \"$work/libdir/libthree.so.2\")" "$work/providers.cmake" ||
    fail "CMake has not the added provider's first library"
  grep -qxF 'set(WOX_PROVIDER_three_THREADS ON)' "$work/providers.cmake" || fail "the added provider's threads"
  grep -qxF 'set(WOX_FALLBACK_PROVIDER two)' "$work/providers.cmake" || fail "the fallback's role"
else
  fail "a table with a provider more: $(cat "$work/stderr")"
fi
mkdir -p "$work/out"
if "$generator" --providers "$work/case.tbl" --libdir "$work/libdir" --entries "$work/entries.tsv" \
  --out "$work/out" >/dev/null 2>"$work/stderr"; then
  # The run time's model compiles, and holds the provider with its roles.
  cat >"$work/model.cpp" <<'EOF'
#include <string_view>
#include "provider_model.h"
using namespace wox_backend;
constexpr bool same(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }
static_assert(kProviderCount == 5);
static_assert(same(kProviderModel[4].name, "three") && kProviderModel[4].threads == ThreadControlForm::own_int64);
static_assert(same(kProviderModel[4].version_symbol, "three_version") && kProviderModel[4].version == VersionForm::version);
static_assert(kProviderModel[1].threads == ThreadControlForm::any && kProviderModel[1].threads_get == nullptr);
static_assert(same(kDefaultProvider, "one") && same(kFallbackProvider, "two") && same(kFftProvider, "fft"));
static_assert(same(kVectorMathProvider, "vec") && kGroupModel[int(ProviderGroup::lp64)].fixed_provider == nullptr);
static_assert(same(kGroupModel[int(ProviderGroup::vm_threads)].fixed_provider, "vec"));
static_assert(same(kGroupModel[int(ProviderGroup::fftwf)].fixed_provider, "fft"));
static_assert(kFamilyModel[vector_functions].serves == ServedFamily::vm);
static_assert(same(kProviderChoices, "one, two or three"));
static_assert(kFamilyModel[fftw_single].group == ProviderGroup::fftwf && kFamilyModel[lp64_lapacke].serves == ServedFamily::lapacke);
static_assert(fft_group(ProviderGroup::fftwf) && !fft_group(ProviderGroup::ilp64) && !fft_group(ProviderGroup::vm));
static_assert(vector_math_group(ProviderGroup::vm_threads) && integer_group(ProviderGroup::lp64));
static_assert(same(kGroupModel[3].routine_prefix, "fftwf_") && same(kGroupModel[0].routine_prefix, ""));
int main() { return 0; }
EOF
  "$cxx" -std=c++20 -fsyntax-only -I "$work/out" "$work/model.cpp" 2>"$work/stderr" ||
    fail "the generated model: $(cat "$work/stderr")"
  grep -qF '{"three", ProviderGroup::ilp64, ServedFamily::blas, "libthree64.so.2"},' "$work/out/provider_table.inc" ||
    fail "the run time's table lacks the added provider's libraries"
  # The tests' fixture has every provider's row, the added one's too.
  expected_rows=$'one\tdefault\tOne\town_int\tone_get\tone_set\tdescription\tone_config\tParameter 1 to ONE was wrong
two\tfallback\tTwo\tany\t-\t-\tany\t-\t-
fft\tfft\tFFT\tnone\t-\t-\tstring\tfft_version\t-
vec\tvm\tVec\tnone\t-\t-\tnone\t-\t-
three\toptional\tThree\town_int64\tthree_get\tthree_set\tversion\tthree_version\tOn entry to THREE, parameter 1'
  [[ "$(cat "$work/out/provider_rows.tsv")" == "$expected_rows" ]] ||
    fail "the tests' rows of the providers: [$(cat "$work/out/provider_rows.tsv")]"
else
  fail "the build files of a table with a provider more: $(cat "$work/stderr")"
fi

# ---- malformed tables: the expected message, then after the first | the sed
# command that makes the case of the base table
cases=(
  'a row is a provider, a library or an error-report row: librari|s/^| library | fft | fftwf/| librari | fft | fftwf/'
  'a provider row has 9 cells|s/^| provider | two | fallback | Two | any     | -       | -   |/| provider | two | fallback | Two | any |/'
  'a provider name is small letters: Two|s/| provider | two |/| provider | Two |/'
  'a role is default, fallback, fft, optional, vm or -: primary|s/| default  |/| primary |/'
  'one provider has the role default, not 0|s/| default  |/| optional |/'
  'one provider has the role vm, not 0|/^| provider | vec/s/| vm  /| -  /'
  'one provider has the role default, not 2|s/| fallback |/| default |/'
  'one provider has the role fallback, not 0|s/| fallback |/| - |/'
  'a label is plain text|s/| One |/| One"s |/'
  'thread control is a getter, a setter and int or int64|s/| int |/| long |/'
  'thread control is a getter, a setter and int or int64|s/| one_set |/| - |/'
  'a version form is description, version, string, any or -: config|s/| description |/| config |/'
  'a version symbol is a C name|s/| one_config |/| - |/'
  'a version symbol is a C name|s/| any         | -          |/| any | two_config |/'
  'a second row of provider one|$a| provider | one | - | One again | - | - | - | - | - |'
  'an error-report row has 3 cells|s/| xerbla   | one | Parameter 1 to ONE was wrong |/| xerbla | one |/'
  'an error report is plain text|s/Parameter 1 to ONE/Parameter "1" to ONE/'
  'a second error-report row of provider one|$a| xerbla | one | again |'
  'no provider row of four before its error-report row|$a| xerbla | four | text |'
  'the fft and vm providers have no xerbla_|$a| xerbla | fft | text |'
  'the fft and vm providers have no xerbla_|$a| xerbla | vec | text |'
  'no provider row of four|$a| library | four | lp64 | blas | libfour.so | libfour |'
  'unknown group lp32|s/| one | lp64  | blas    | one\/libone.so.1/| one | lp32 | blas | one\/libone.so.1/'
  'unknown family blast|s/| lp64  | blas    | one\/libone.so.1/| lp64 | blast | one\/libone.so.1/'
  'group fftw has no family blas|s/| fftw  | fft /| fftw | blas /'
  'the fft provider has the FFT groups, the vm provider the vector-math groups, every other provider the integer groups|s/| two | ilp64 |/| two | fftw |/'
  'the fft provider has the FFT groups, the vm provider the vector-math groups, every other provider the integer groups|s/| vec | vm         |/| vec | lp64 |/'
  'a file is a plain path below the library directory: ../libblas.so.3|s/| libblas.so.3        |/| ..\/libblas.so.3 |/'
  'a file is a plain path below the library directory: /usr/lib/libfft.so.3|s/| libfft.so.3 /| \/usr\/lib\/libfft.so.3 /'
  'a package is a Debian package name: libone_1|s/| libone1    |/| libone_1 |/'
  'one/libblas.so.3 comes from package libone1 on another row|$a| library | two | lp64 | - | one/libblas.so.3 | libother |'
  'two opens no library for group ilp64|/| two | ilp64 |/d'
  'the first library of a group serves a family|s/| one | lp64  | blas    | one\/libone.so.1/| one | lp64 | - | one\/libone.so.1/'
)
for case in "${cases[@]}"; do
  expect="${case%%|*}" edit="${case#*|}"
  base_table | sed -e "$edit" >"$work/case.tbl"
  cmp -s <(base_table) "$work/case.tbl" && { fail "the case [$expect] changed nothing"; continue; }
  if configure; then
    fail "expected the generator to stop with: $expect"
  elif ! grep -qF -- "$expect" "$work/stderr" || ! grep -qE 'case\.tbl(:[0-9]+)?: ' "$work/stderr"; then
    fail "expected [$expect] with the table's name in: $(cat "$work/stderr")"
  fi
done

# ---- the thunks assemble with a family of the model only
mkdir -p "$work/model"
base_table >"$work/case.tbl"
"$generator" --providers "$work/case.tbl" --libdir "$work/libdir" --entries "$work/entries.tsv" \
  --out "$work/model" >/dev/null 2>&1 || fail "the build files of the base table"
for family in 0 7 8 255; do
  printf '#include "forward_macros.h"\n        WOX_FORWARD_THUNK ddot_, %s, ddot_\n' "$family" >"$work/thunk.S"
  "$cc" -c -I "$forwarding" -I "$work/model" -o "$work/thunk.o" "$work/thunk.S" 2>"$work/stderr"
  status=$?
  if ((family < 8)); then
    ((status == 0)) || fail "a thunk of family $family: $(cat "$work/stderr")"
  elif ((status == 0)) || ! grep -qF "ddot_: $family is not a family of the provider model" "$work/stderr"; then
    fail "a thunk of family $family assembled or said another thing: $(cat "$work/stderr")"
  fi
done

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
  expect_line openblas32 "Vector math's functions of at most 1 ulp: none, vector math computes with the C library's libm"
  expect_line openblas32 "libsleef\.so\.3 missing \(package libsleef3\): vector math computes with the C library's libm"
  expect_line openblas32 "libgomp\.so\.1 missing \(package libgomp1\): vector math computes on the calling thread"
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
if [[ -e $libdir/libsleef.so.3 ]]; then
  grep -qF "\"Vector math's functions of at most 1 ulp: by libsleef.so.3 (sleef)\"" "$generated/providers.cmake" ||
    fail "SLEEF is installed here, and the report does not say that vector math computes with it"
fi
missing_here=0
for file in "${files[@]}"; do [[ -e $libdir/$file ]] || missing_here=1; done
if ((missing_here == 0)); then
  grep -qxF '  "every provider library of providers.tbl is installed")' "$generated/providers.cmake" ||
    fail "every library is installed here, and the report does not say so"
fi

((failures)) && exit 1
echo "${#cases[@]} malformed tables refused; a provider more reaches the model and CMake; thunks checked;" \
  "the back end's report over the 32-bit OpenBLAS alone and without it, and as built here"
