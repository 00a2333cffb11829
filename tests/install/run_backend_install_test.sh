#!/usr/bin/env bash
# Installs the build and judges the open back end in the installed tree:
#  - cmake --install puts every back-end library of the build beside
#    libwox_rt.so.2; the component Backend alone installs exactly those, and
#    the components Runtime and Development leave them out;
#  - a program written against Debian's cblas.h, lapacke.h and fftw3.h,
#    built through pkg-config and through find_package, runs in an empty
#    environment: dgemm, LAPACKE_dgesv and a complex FFT agree with answers
#    it computes itself, and the process maps OpenBLAS and FFTW3 (with
#    WOX_PROVIDER=reference, the reference BLAS);
#  - without the back end, the same program ends with the library's message
#    naming the core library and status 2.
#
#   run_backend_install_test.sh --build DIR --source DIR --cc CC --cmake CMAKE
#       --generator G --libdir D --backend DIR
set -u

source "$(dirname "$0")/install_common.sh"
read_arguments build source cc cmake generator libdir backend -- "$@"
hold_build_tree_installs "$build"

command -v pkg-config >/dev/null || { echo "FAIL: pkg-config is not installed (scripts/setup.sh installs it)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The back end's libraries as the build made them.
(cd "$backend" && ls libwox_*.so.2) | sort >"$work/backend_files"
[[ -s "$work/backend_files" ]] || { echo "FAIL: no back-end library in $backend"; exit 1; }

install_components() { # prefix component...: none named installs all
  local prefix="$1" component
  shift
  if (($# == 0)); then
    "$cmake" --install "$build" --prefix "$prefix" >>"$work/install.log" 2>&1
    return
  fi
  for component in "$@"; do
    "$cmake" --install "$build" --prefix "$prefix" --component "$component" >>"$work/install.log" 2>&1 || return 1
  done
}

backend_files_in() { # prefix: the back-end libraries installed there
  (cd "$1/$libdir" 2>/dev/null && ls libwox_*.so.2 2>/dev/null) | grep -vx 'libwox_rt.so.2' | sort
}

# ---------------------------------------------------------------- components
prefix="$work/prefix"
if install_components "$prefix"; then
  if cmp -s "$work/backend_files" <(backend_files_in "$prefix"); then
    ok "every back-end library is installed beside libwox_rt.so.2"
  else
    fail "the back-end libraries beside libwox_rt.so.2 (- missing, + unexpected):"
    diff "$work/backend_files" <(backend_files_in "$prefix")
  fi
else
  cat "$work/install.log"
  echo "FAIL: cmake --install --prefix $prefix"
  exit 1
fi

if install_components "$work/backend-only" Backend; then
  (cd "$work/backend-only" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/got"
  sed "s|^|$libdir/|" "$work/backend_files" >"$work/want"
  if cmp -s "$work/want" "$work/got"; then
    ok "the component Backend installs the back-end libraries and nothing else"
  else
    fail "the component Backend (- missing, + unexpected):"
    diff "$work/want" "$work/got"
  fi
else
  cat "$work/install.log"
  fail "cmake --install --component Backend"
fi

without="$work/without-backend"
if install_components "$without" Runtime Development; then
  if [[ -z "$(backend_files_in "$without")" ]]; then
    ok "the components Runtime and Development leave the back end out"
  else
    fail "the components Runtime and Development install back-end libraries: $(backend_files_in "$without")"
  fi
else
  cat "$work/install.log"
  fail "cmake --install --component Runtime, Development"
fi

# ---------------------------------------------------------------- programs
build_with_pkg_config() { # prefix binary
  local -a cflags=() libs=() rpath=()
  export PKG_CONFIG_PATH="$1/$libdir/pkgconfig"
  eval "cflags=($(pkg-config --cflags wox_rt)) libs=($(pkg-config --libs wox_rt))"
  eval "rpath=($(pkg-config --variable=libdir wox_rt))"
  unset PKG_CONFIG_PATH
  "$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" "$source/tests/install/backend_program.c" -o "$2" \
    "${libs[@]}" -lm -Wl,-rpath,"$(realpath -m "${rpath[0]}")" >"$work/build.log" 2>&1
}

# Runs a program in an empty environment but for the settings given.
run_empty() { # label expected-status expected-text binary prefix [NAME=VALUE...] -- [mapped text...]
  local label="$1" want_status="$2" want_text="$3" binary="$4" prefix="$5"
  shift 5
  local -a settings=()
  while (($#)) && [[ "$1" != "--" ]]; do settings+=("$1"); shift; done
  shift
  env -i "${settings[@]}" "$binary" "$prefix/$libdir/libwox_rt.so.2" "$@" >"$work/run.log" 2>&1
  local status=$?
  if ((status == want_status)) && grep -qF -- "$want_text" "$work/run.log"; then
    ok "$label"
  else
    cat "$work/run.log"
    fail "$label: status $status (want $want_status), output without \"$want_text\""
  fi
}

openblas="openblas-pthread/libopenblas"
if build_with_pkg_config "$prefix" "$work/through_pkg_config"; then
  run_empty "built through pkg-config, run in an empty environment: OpenBLAS and FFTW3 compute" 0 \
    "the installed back end computes" "$work/through_pkg_config" "$prefix" -- "$openblas" "/libfftw3.so"
  run_empty "with WOX_PROVIDER=reference the reference BLAS computes" 0 "the installed back end computes" \
    "$work/through_pkg_config" "$prefix" WOX_PROVIDER=reference -- "/blas/libblas.so.3" "/libfftw3.so"
else
  cat "$work/build.log"
  fail "the program does not build through pkg-config"
fi

tree="$work/consumer"
if "$cmake" -S "$source/tests/install/backend_consumer" -B "$tree" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 &&
   "$cmake" --build "$tree" >>"$work/consumer.log" 2>&1; then
  run_empty "built through find_package, run in an empty environment: OpenBLAS and FFTW3 compute" 0 \
    "the installed back end computes" "$tree/backend_program" "$prefix" -- "$openblas" "/libfftw3.so"
else
  cat "$work/consumer.log"
  fail "the find_package project does not build"
fi

if build_with_pkg_config "$without" "$work/without_backend"; then
  run_empty "without the back end: the library's message and status 2" 2 \
    "Orvik Tavrel FATAL ERROR: Cannot load libwox_core.so.2." "$work/without_backend" "$without" --
else
  cat "$work/build.log"
  fail "the program does not build against the install without the back end"
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: the open back end installs beside the library and computes there"
