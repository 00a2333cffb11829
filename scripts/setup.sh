#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(cmake ninja-build g++ gcc gfortran binutils coreutils libgtest-dev libgmock-dev libbenchmark-dev libc-bin
  # The install test builds a program from the installed pkg-config file.
  pkgconf
  # The open reference implementations behind the forwarding back end, and
  # their test programs, which run through the library as tests.
  libblas3 libblas64-3 liblapack3 liblapack64-3 libtmglib3 libtmglib64-3 liblapacke liblapacke64
  libblas-test libblas64-test liblapack-test liblapack64-test
  # The open FFTW3 library, reached through the FFTW3 entries end to end.
  libfftw3-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
