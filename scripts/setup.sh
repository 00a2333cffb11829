#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Without a required package the build cannot go on: when it cannot be
# installed (not root, apt-get fails, the package lock is held), the script
# names what is missing and stops. An optional package serves a part that
# the build or the tests leave out without it: when it cannot be installed,
# the script says so and goes on. The providers' packages come from the
# provider table (backend/providers.tbl): each library row names its
# package; those of a provider whose role is "optional" or "vm" (SLEEF,
# without which vector math computes with the C library's libm) are
# optional, unless another provider needs them too.
set -euo pipefail
table="$(dirname "$0")/../backend/providers.tbl"

# "required PACKAGE" or "optional PACKAGE", once per package of the table.
provider_packages() {
  awk -F'|' '
    function cell(i) { value = $i; gsub(/^[ \t]+|[ \t]+$/, "", value); return value }
    /^[ \t]*\|/ {
      if (cell(2) == "provider") optional[cell(3)] = cell(4) == "optional" || cell(4) == "vm"
      if (cell(2) == "library") { count++; owner[count] = cell(3); package[count] = cell(7) }
    }
    END {
      for (i = 1; i <= count; i++)
        if (!optional[owner[i]]) needed[package[i]] = 1
      for (i = 1; i <= count; i++) {
        if (seen[package[i]]++) continue
        print (needed[package[i]] ? "required " : "optional ") package[i]
      }
    }' "$table"
}

required=(cmake ninja-build g++ gcc binutils coreutils libgtest-dev libgmock-dev libc-bin
  # The install test builds programs from the installed pkg-config and CMake
  # package files, with the standard CBLAS and LAPACKE headers; the README's
  # first hour, which it runs, builds with CMake's default generator (make).
  pkgconf libblas-dev liblapacke-dev make
  # The test programs of the reference implementations, which run through
  # the library as tests.
  libblas-test libblas64-test liblapack-test liblapack64-test
  # The FFTW3 headers, for the FFTW3 programs end to end.
  libfftw3-dev
  # Boost.Math (headers only): the vector-math special functions libm lacks.
  libboost-dev
  # MPFR, the reference of vector math's accuracy tests.
  libmpfr-dev
  # The generator's scale tests count its instructions with valgrind, and
  # it checks that the back end's releases read no memory they do not own.
  valgrind)
optional=(
  # The Fortran demonstration and the Fortran end-to-end programs.
  gfortran
  # The benchmarks (bench/).
  libbenchmark-dev
  # numpy's LAPACK modules run through the library (a test, skipped without it).
  python3-numpy)
# The open back end's providers (an optional provider's tests are skipped
# without it).
if [[ ! -r "$table" ]]; then
  echo "setup: cannot read the provider table $table" >&2
  exit 1
fi
while read -r need package; do
  if [[ $need == required ]]; then required+=("$package"); else optional+=("$package"); fi
done < <(provider_packages)

# Installed and usable: dpkg's package state (the third word of its status)
# is installed, or installed with triggers still to run. Half-configured,
# unpacked, config-files and not-installed packages are not usable, and
# dpkg-query lists no line at all for a package it does not know.
declare -A usable=()
while read -r package _ _ state; do
  case "$state" in
    installed | triggers-pending | triggers-awaited) usable[$package]=1 ;;
  esac
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${required[@]}" "${optional[@]}" 2>/dev/null)

missing_required=()
missing_optional=()
for package in "${required[@]}"; do
  [[ -n "${usable[$package]:-}" ]] || missing_required+=("$package")
done
for package in "${optional[@]}"; do
  [[ -n "${usable[$package]:-}" ]] || missing_optional+=("$package")
done

if [[ "$(id -u)" == 0 ]]; then
  root=1 install_command="apt-get install"
else
  root=0 install_command="sudo apt-get install"
fi
updated=0
# Installs the packages named when root; fails otherwise or when apt-get
# does (its own message says why).
try_install() {
  ((root)) || return 1
  echo "setup: installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  if ((!updated)); then
    apt-get update -qq || return 1
    updated=1
  fi
  apt-get install -y -qq "$@"
}

if ((${#missing_required[@]})) && ! try_install "${missing_required[@]}"; then
  echo "setup: missing packages: ${missing_required[*]}; install them with: $install_command ${missing_required[*]}" >&2
  exit 1
fi
if ((${#missing_optional[@]})) && ! try_install "${missing_optional[@]}"; then
  echo "setup: optional packages missing: ${missing_optional[*]}; going on without the parts that need them" \
    "(install them with: $install_command ${missing_optional[*]})" >&2
fi
exit 0
