#!/usr/bin/env bash
# Configures the project through the scripts' configure step with a provider
# library directory that holds only the 32-bit OpenBLAS (links to the
# installed files), as a machine with only that package: the step must say,
# in CMake's output and among the notes it prints, what the open back end
# serves per family and what each missing library's package would bring.
#
#   test_configure_backend_report.sh <cmake> <generator> <source directory> <provider library directory>
set -u
cmake="$1" generator="$2" source="$3" libdir="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[[ $generator == Ninja ]] || { echo "skipped: the scripts configure with Ninja, this build uses $generator"; exit 0; }
[[ -e $libdir/openblas-pthread/libopenblas.so.0 ]] ||
  { echo "skipped: the 32-bit OpenBLAS is not installed in $libdir"; exit 0; }
mkdir -p "$work/libdir/openblas-pthread"
for file in libopenblas.so.0 libblas.so.3 liblapack.so.3; do
  ln -s "$libdir/openblas-pthread/$file" "$work/libdir/openblas-pthread/$file"
done
root="$source"
source "$source/scripts/common.sh"
PATH="$(dirname "$cmake"):$PATH"
if ! wox_configure "$work/build" -DWOX_PROVIDER_LIBDIR="$work/libdir" -DWOX_BUILD_TESTS=OFF >"$work/notes" 2>&1; then
  cat "$work/notes"
  echo "FAIL: the configure step failed with only the 32-bit OpenBLAS"
  exit 1
fi
failures=0
number='[0-9]{1,3}(,[0-9]{3})*'
for note in "BLAS, CBLAS and LAPACK with 32-bit integers: $number names, by openblas \(without libtmglib\.so\.3\)" \
  "LAPACKE with 64-bit integers \(\`LAPACKE_dgesv_64\`, up to $number names\) not served" \
  "liblapacke64\.so\.3 missing \(package liblapacke64\): LAPACKE with 64-bit integers \(\`LAPACKE_dgesv_64\`, up to $number names\) not served" \
  "liblapacke\.so\.3 missing \(package liblapacke\): LAPACKE with 32-bit integers \(\`LAPACKE_dgesv\`, up to $number names\) not served" \
  "libfftw3\.so\.3 missing \(package libfftw3-double3\): FFTW3 in double precision \(\`fftw_execute\`, up to $number names\) not served" \
  "$number back-end names served \(.*"; do
  grep -qxE -- "back end: $note" "$work/notes" || { echo "FAIL: no note [back end: $note]"; failures=1; }
  grep -qxE -- "-- back end: $note" "$work/build/configure.log" || { echo "FAIL: CMake did not say [$note]"; failures=1; }
done
((failures)) && { cat "$work/notes"; exit 1; }
echo "configured with only the 32-bit OpenBLAS: what the back end serves and what is missing, said"
