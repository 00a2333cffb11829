#!/usr/bin/env bash
# Installs the build and judges the result:
#  - exactly the library, its licence, its development link, the public
#    headers, the pkg-config file, the CMake package configuration and the
#    open back end are installed; the library's soname is libwox_rt.so.2;
#  - the pkg-config file names the prefix installed to as a canonical
#    absolute path, and the package configuration finds it from its own
#    place: installs into an absolute prefix, a relative prefix and a prefix
#    with a blank, and a DESTDIR-staged install moved to its prefix, each
#    build and run programs through pkg-config, with its libdir as their run
#    path (and through find_package), from another directory; so do a copy
#    of the .pc file and a link to it in another directory, and a tree moved
#    elsewhere, read with pkg-config --define-prefix;
#  - the pkg-config file follows absolute install directories as they are;
#    installed for the system prefix it names /usr, so that pkg-config drops
#    the system directories from the flags (staged under DESTDIR, from a
#    tree configured for /usr and from one configured for another prefix;
#    find_package works from the multiarch library directory); a tree
#    configured for /usr and installed elsewhere builds programs there;
#  - the install writes nothing into the build tree: as an unprivileged user
#    who cannot write there (when run as root), and no file of the build tree
#    names any prefix installed into;
#  - every header compiles alone and beside its standard companion, in C and
#    C++; the formatted-output functions are checked against their format;
#  - a C program records the soname as NEEDED and, run with the back end
#    installed beside the library, computes through the installed file, as
#    does a program written against Debian's CBLAS and LAPACKE headers;
#  - the declarations of what the system headers lack (the providers'
#    extensions, the _64 forms) serve a program built as C and as C++ with
#    -Wall -Wextra -Werror through pkg-config and through find_package,
#    which computes on each provider that has its routines; the recipe for a
#    C program with 64-bit integers works as written;
#  - a program built through find_package and installed by its own project
#    runs with LD_LIBRARY_PATH unset: the imported target carries the run
#    path of the library's directory, but for a directory the linker
#    searches by default;
#  - scripts/uninstall.sh removes a whole install, each component's and a
#    DESTDIR stage's, with the directories they emptied, and nothing else.
#
#   run_install_test.sh --build DIR --source DIR --cc CC --cxx CXX
#       --cmake CMAKE --generator G --build-type T --libdir D
#       --includedir D --datarootdir D --docdir D --version V --backend DIR
set -u

source "$(dirname "$0")/install_common.sh"
read_arguments build source cc cxx cmake generator build-type libdir includedir datarootdir docdir version backend \
  -- "$@"
hold_build_tree_installs "$build"

command -v pkg-config >/dev/null || { echo "FAIL: pkg-config is not installed (scripts/setup.sh installs it)"; exit 1; }
for header in cblas.h lapacke.h fftw3.h; do
  echo "#include <$header>" | "$cc" -E -x c - >/dev/null 2>&1 ||
    { echo "FAIL: <$header> is missing (Debian packages libblas-dev, liblapacke-dev, libfftw3-dev)"; exit 1; }
done
work="$(mktemp -d)"
unprivileged_root=""
trap 'wait; rm -rf "$work" ${unprivileged_root:+"$unprivileged_root"}' EXIT
mkdir -p "$work/elsewhere"

# pkg-config escapes blanks with backslashes, for a shell to read: the words
# of its answer as a shell (or make's shell) reads them, into array $1.
# pkg_config_options are given to every call.
pkg_config_options=()
pkg_config_words() {
  local answer
  answer="$(pkg-config "${pkg_config_options[@]}" "${@:2}")" || return 1
  eval "$1=($answer)"
}

# A path as the file system resolves it.
resolved() { realpath -m "$1"; }

# ---------------------------------------------------------------- files
# Exactly these files: nothing of the stand-ins, tests, generator or
# benchmarks; the back end's libraries as the build made them.
{
  echo "$libdir/libwox_rt.so"
  echo "$libdir/libwox_rt.so.2"
  echo "$docdir/LICENSE"
  echo "$libdir/pkgconfig/wox_rt.pc"
  echo "$libdir/cmake/wox_rt/wox_rtConfig.cmake"
  echo "$libdir/cmake/wox_rt/wox_rtConfigVersion.cmake"
  echo "$libdir/cmake/wox_rt/wox_rtTargets.cmake"
  echo "$libdir/cmake/wox_rt/wox_rtTargets-${build_type,,}.cmake"
  for header in "$source"/include/*.h; do echo "$includedir/$(basename "$header")"; done
  for header in "$build"/include/*.h; do echo "$includedir/$(basename "$header")"; done # written at build time
  for backend_library in "$backend"/libwox_*.so.2; do echo "$libdir/$(basename "$backend_library")"; done
} | sort >"$work/want"

expect_installed_files() { # what prefix
  (cd "$2" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/got"
  if diff -u "$work/want" "$work/got" >"$work/diff"; then
    echo "ok: $1: installed files"
  else
    fail "$1: installed files (- missing, + unexpected):"
    sed -n '3,$p' "$work/diff"
  fi
}

install_into() { # what directory prefix [NAME=VALUE environment...]: run from directory
  if (cd "$2" && env "${@:4}" "$cmake" --install "$build" --prefix "$3") >"$work/install.log" 2>&1; then
    return 0
  fi
  cat "$work/install.log"
  fail "$1: cmake --install --prefix $3"
  return 1
}

# ---------------------------------------------------------------- use
# Builds and runs programs (tests/install/<program>.c) through the .pc file
# of the install at prefix, found in its own directory or in pc_directory,
# from a directory other than the one the install ran in. Its directories
# are the install's, canonical (absolute, real, without . or ..), and the
# program's run path is its libdir as printed.
use_through_pkg_config() { # what prefix program...
  local what="$1" prefix="$2" variable
  export PKG_CONFIG_PATH="${pc_directory:-$prefix/$libdir/pkgconfig}"
  expect_equal "$what: pkg-config version" "$(pkg-config --modversion wox_rt)" "$version"
  for variable in prefix libdir includedir; do
    local want="$prefix"
    [[ $variable == libdir ]] && want="$prefix/$libdir"
    [[ $variable == includedir ]] && want="$prefix/$includedir"
    local -a value=()
    pkg_config_words value --variable="$variable" wox_rt
    expect_equal "$what: pkg-config $variable" "${value[0]:-}" "$(resolved "$want")"
  done
  local -a cflags=() libs=() rpath=()
  pkg_config_words cflags --cflags wox_rt
  pkg_config_words libs --libs wox_rt
  pkg_config_words rpath --variable=libdir wox_rt

  local program
  for program in "${@:3}"; do
    local binary="$work/elsewhere/$program"
    if ! (cd "$work/elsewhere" && "$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" \
        "$source/tests/install/$program.c" -o "$binary" "${libs[@]}" -Wl,-rpath,"${rpath[0]}") \
        >"$work/build.log" 2>&1; then
      cat "$work/build.log"
      fail "$what: $program does not build through pkg-config"
      continue
    fi
    run_installed "$what: $program built through pkg-config" "$binary" "$prefix"
  done
  unset PKG_CONFIG_PATH
}

# Runs a program built against an installed prefix, given the installed
# library and the arguments after it. The library comes from the program's
# run path, with LD_LIBRARY_PATH unset, the back end from beside it (from the
# build, on LD_LIBRARY_PATH, when none was installed there); the provider,
# WOX_PROVIDER or else the reference one, computes on the calling thread.
run_installed() { # label binary prefix [library directory [argument...]]
  local installed="$3/${4:-$libdir}"
  local -a environment=(-u LD_LIBRARY_PATH WOX_PROVIDER="${WOX_PROVIDER:-reference}" WOX_THREADING_LAYER=sequential)
  [[ -e $installed/libwox_core.so.2 ]] || environment+=(LD_LIBRARY_PATH="$backend")
  env "${environment[@]}" "$2" "$installed/libwox_rt.so.2" "${@:5}" >"$work/run.log" 2>&1
  local status=$?
  if ((status == 0)); then
    echo "ok: $1 ran"
  else
    cat "$work/run.log"
    fail "$1, exit status $status"
  fi
}

# The providers the headers program runs on: OpenBLAS, the reference
# provider, and BLIS where its libraries are installed.
header_providers=(openblas reference)
blis_files="$(awk -F'\t' '$1 == "blis" { print $4 }' "$build/gen/backend/providers.tsv")"
blis_missing=0
for file in $blis_files; do [[ -e $file ]] || blis_missing=1; done
if [[ -n $blis_files ]] && ((!blis_missing)); then
  header_providers+=(blis)
else
  echo "skipped: the headers program on BLIS (libblis4-pthread and libblis64-4-pthread are not installed)"
fi

run_headers_program() { # label binary prefix [library directory]
  local provider
  for provider in "${header_providers[@]}"; do
    WOX_PROVIDER="$provider" run_installed "$1 on $provider" "$2" "$3" "${4:-$libdir}"
  done
}

# Builds the consumer project through find_package and installs its
# programs into $work/consumer-installed. One build tree serves every
# prefix: the package is looked up anew each time.
build_consumer() { # what prefix [consumer option...]
  local tree="$work/consumer" installed="$work/consumer-installed"
  rm -rf "$installed" "$tree/blas_lapack_program" "$tree/headers_program" "$tree/headers_program_cxx"
  if ! "$cmake" -S "$source/tests/install/consumer" -B "$tree" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release -U wox_rt_DIR -U WOX_TEST_DEFAULT_LINK_DIR \
      -DCMAKE_PREFIX_PATH="$2" "${@:3}" >"$work/consumer.log" 2>&1 ||
     ! "$cmake" --build "$tree" >>"$work/consumer.log" 2>&1 ||
     ! "$cmake" --install "$tree" --prefix "$installed" >>"$work/consumer.log" 2>&1; then
    cat "$work/consumer.log"
    fail "$1: the find_package project does not build and install"
    return 1
  fi
}

# The run path of an installed consumer program.
consumer_run_path() {
  readelf -d "$work/consumer-installed/bin/blas_lapack_program" 2>/dev/null |
    sed -n 's/.*(RUNPATH).*\[\(.*\)\].*/\1/p'
}

# Builds the consumer project and runs its installed programs, whose run
# path is the library's directory.
use_through_find_package() { # what prefix [library directory]
  local what="$1" prefix="$2" installed="$work/consumer-installed"
  build_consumer "$what" "$prefix" || return
  expect_equal "$what: the run path of a program installed through find_package" "$(consumer_run_path)" \
    "$(resolved "$prefix/${3:-$libdir}")"
  run_installed "$what: blas_lapack_program built through find_package, installed" \
    "$installed/bin/blas_lapack_program" "$prefix" "${3:-$libdir}"
  run_headers_program "$what: headers_program built through find_package, installed" \
    "$installed/bin/headers_program" "$prefix" "${3:-$libdir}"
  run_headers_program "$what: headers_program_cxx built through find_package, installed" \
    "$installed/bin/headers_program_cxx" "$prefix" "${3:-$libdir}"
}

# The headers program built through pkg-config as C and as C++, and the
# recipe for a C program with 64-bit integers, as written for a prefix in
# the home directory.
use_headers_through_pkg_config() { # prefix
  local prefix="$1" language
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  local -a cflags=() libs=() rpath=()
  pkg_config_words cflags --cflags wox_rt
  pkg_config_words libs --libs wox_rt
  pkg_config_words rpath --variable=libdir wox_rt
  for language in "c c11 $cc" "c++ c++17 $cxx"; do
    read -r language standard compiler <<<"$language"
    local binary="$work/elsewhere/headers_program.$language"
    if ! (cd "$work/elsewhere" && "$compiler" -x "$language" -std="$standard" -Wall -Wextra -Werror "${cflags[@]}" \
        "$source/tests/install/headers_program.c" -o "$binary" "${libs[@]}" -lm -Wl,-rpath,"${rpath[0]}") \
        >"$work/build.log" 2>&1; then
      cat "$work/build.log"
      fail "headers_program as $language does not build through pkg-config"
      continue
    fi
    run_headers_program "headers_program as $language built through pkg-config" "$binary" "$prefix"
  done
  unset PKG_CONFIG_PATH

  local home="$work/recipe-home"
  mkdir -p "$home/hello64"
  ln -sfn "$prefix" "$home/wox"
  cp "$source/tests/install/hello64.c" "$home/hello64/"
  # The recipe's commands as the README gives them; a warning would show in
  # what they print.
  if (cd "$home/hello64" && export HOME="$home" && unset LD_LIBRARY_PATH && set -e
      export PKG_CONFIG_PATH="$HOME/wox/lib/pkgconfig"
      cc -Wall -Wextra hello64.c -o hello64 $(pkg-config --cflags --libs wox_rt) -Wl,-rpath,"$(pkg-config --variable=libdir wox_rt)"
      ./hello64) >"$work/recipe.log" 2>&1; then
    expect_equal "the 64-bit recipe prints" "$(cat "$work/recipe.log")" "2 x + y = (6, 9, 12)
x . y = 60
M x = (3, 8): x = (1, 1), info 0"
  else
    cat "$work/recipe.log"
    fail "the 64-bit recipe does not build or run"
  fi
}

# ---------------------------------------------------------------- absolute dirs
# Absolute install directories stay absolute in the .pc file, which is
# then written at configure time (pkgconfig/configured/ of the build tree),
# for the configured prefix: this tree is configured in the background
# while the installs run. (A multiarch LIBDIR below another prefix is
# judged below, in a tree configured for /usr installed elsewhere.)
pc_layouts=(
  "absolute directories with blanks|-DCMAKE_INSTALL_PREFIX=$work/conf prefix;-DCMAKE_INSTALL_LIBDIR=$work/abs lib;-DCMAKE_INSTALL_INCLUDEDIR=$work/abs include|configured|$work/conf prefix|$work/abs lib|$work/abs include"
)
# A configure compiles the provider table's reader into its tree unless the
# tree holds one built from the same sources by the same compiler (its
# stamp says so): the build tree's serves these trees, which test the
# install rules, not that compile.
seed_configure_tool() { # tree
  mkdir -p "$1/tools/configure"
  cp "$build/tools/configure/wox_backend_gen" "$build/tools/configure/wox_backend_gen.stamp" \
    "$1/tools/configure/" 2>/dev/null || true
}
layout_jobs=()
for index in "${!pc_layouts[@]}"; do
  IFS='|' read -r what options _ <<<"${pc_layouts[index]}"
  IFS=';' read -r -a options <<<"$options"
  seed_configure_tool "$work/configure.$index"
  "$cmake" -S "$source" -B "$work/configure.$index" -G "$generator" -DWOX_BUILD_TESTS=OFF "${options[@]}" \
    >"$work/configure.$index.log" 2>&1 &
  layout_jobs[index]=$!
done
# A build for the system prefix, whose library directory is the multiarch one.
system_tree="$work/configure.system"
seed_configure_tool "$system_tree"
"$cmake" -S "$source" -B "$system_tree" -G "$generator" -DWOX_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  >"$work/configure.system.log" 2>&1 &
system_job=$!

# ---------------------------------------------------------------- absolute prefix
prefix="$work/prefix"
install_into "absolute prefix" "$work" "$prefix" || { echo "$failures check(s) failed"; exit 1; }
expect_installed_files "absolute prefix" "$prefix"

library="$prefix/$libdir/libwox_rt.so.2"
soname="$(readelf -d "$library" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')"
expect_equal "soname" "$soname" "libwox_rt.so.2"
expect_equal "development link" "$(readlink "$prefix/$libdir/libwox_rt.so")" "libwox_rt.so.2"
if cmp -s "$source/LICENSE" "$prefix/$docdir/LICENSE"; then
  ok "the licence installed is LICENSE"
else
  fail "the licence installed at $docdir/LICENSE is not LICENSE"
fi
use_through_pkg_config "absolute prefix" "$prefix" installed_program blas_lapack_program
use_headers_through_pkg_config "$prefix"
needed="$(readelf -d "$work/elsewhere/installed_program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' |
  grep wox)"
expect_equal "the program's NEEDED entry" "$needed" "libwox_rt.so.2"

# ---------------------------------------------------------------- relative prefix, blank
# `cmake --install --prefix p` installs into p below the current directory.
mkdir -p "$work/relative"
if install_into "relative prefix" "$work/relative" p; then
  expect_installed_files "relative prefix" "$work/relative/p"
  use_through_pkg_config "relative prefix" "$work/relative/p" installed_program
  use_through_find_package "relative prefix" "$work/relative/p"
  # Moved elsewhere, the tree is read with pkgconf's --define-prefix, which
  # takes the prefix from the .pc file's place (.../lib/pkgconfig).
  mkdir -p "$work/moved"
  mv "$work/relative/p" "$work/moved/p"
  pkg_config_options=(--define-prefix)
  use_through_pkg_config "moved, read with --define-prefix" "$work/moved/p" installed_program
  pkg_config_options=()
fi

# The .pc file packaged apart from the library, copied or linked into
# another pkg-config directory: its directories, and so the run path taken
# from its libdir, are still the install's.
for apart in copied linked; do
  pc_directory="$work/pc-$apart"
  mkdir -p "$pc_directory"
  if [[ $apart == copied ]]; then
    cp "$prefix/$libdir/pkgconfig/wox_rt.pc" "$pc_directory/"
  else
    ln -s "$prefix/$libdir/pkgconfig/wox_rt.pc" "$pc_directory/"
  fi
  use_through_pkg_config "the .pc file $apart into another directory" "$prefix" installed_program
  unset pc_directory
done

blank="$work/with blank/prefix"
if install_into "prefix with a blank" "$work" "$blank"; then
  expect_installed_files "prefix with a blank" "$blank"
  use_through_pkg_config "prefix with a blank" "$blank" installed_program
  use_through_find_package "prefix with a blank" "$blank"
fi

# ---------------------------------------------------------------- DESTDIR
# Staged for packaging: the files go under DESTDIR and no installed file
# names the staging directory; moved to the prefix, the tree works there.
final="$work/final"
if install_into "DESTDIR staging" "$work" "$final" DESTDIR="$work/stage"; then
  expect_installed_files "DESTDIR staging" "$work/stage$final"
  staged_mentions="$(grep -rlF "$work/stage" "$work/stage" 2>/dev/null)"
  expect_equal "installed files naming the staging directory" "$staged_mentions" ""
  mv "$work/stage$final" "$final"
  use_through_pkg_config "DESTDIR staging, moved to the prefix" "$final" installed_program
  use_through_find_package "DESTDIR staging, moved to the prefix" "$final"
fi

# ---------------------------------------------------------------- build tree
# An unprivileged user who can read the build tree but not write it installs
# every file; CMake's own list of installed files (install_manifest.txt) is
# then all that fails. Needs root to switch users.
if ((EUID == 0)) && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups "$@"; }
  unprivileged_root="$(mktemp -d)"
  chown nobody "$unprivileged_root"
  if ! as_nobody test -r "$build/cmake_install.cmake" -a -r "$source/include"; then
    echo "skipped: the build tree is not readable by user nobody"
  elif as_nobody test -w "$build"; then
    echo "skipped: user nobody can write the build tree"
  else
    as_nobody "$cmake" --install "$build" --prefix "$unprivileged_root/prefix" >"$work/nobody.log" 2>&1
    expect_installed_files "install by a user who cannot write the build tree" "$unprivileged_root/prefix"
    errors="$(grep -c "CMake Error" "$work/nobody.log")"
    manifest_errors="$(grep -A3 "CMake Error" "$work/nobody.log" | grep -c "install_manifest")"
    if ((errors == manifest_errors)); then
      echo "ok: install by a user who cannot write the build tree: no error but the manifest's"
    else
      cat "$work/nobody.log"
      fail "install by a user who cannot write the build tree: errors besides the manifest's"
    fi
  fi
else
  echo "skipped: the install by a user who cannot write the build tree (needs root and setpriv)"
fi
# Whoever installs: no file of the build tree names a prefix installed into
# above, but CMake's manifests.
mentions="$(grep -rlF --exclude='install_manifest*.txt' -e "$work" ${unprivileged_root:+-e "$unprivileged_root"} \
  "$build" 2>/dev/null)"
expect_equal "build-tree files naming an install prefix" "$mentions" ""

# ---------------------------------------------------------------- absolute dirs, judged
for index in "${!pc_layouts[@]}"; do
  # shellcheck disable=SC2034 # read through want_$variable below
  IFS='|' read -r what _ form want_prefix want_libdir want_includedir <<<"${pc_layouts[index]}"
  tree="$work/configure.$index"
  if ! wait "${layout_jobs[index]}"; then
    cat "$work/configure.$index.log"
    fail "$what: configure"
    continue
  fi
  export PKG_CONFIG_PATH="$tree/pkgconfig/$form"
  for variable in prefix libdir includedir; do
    want="want_$variable"
    want="${!want}"
    value=()
    pkg_config_words value --variable="$variable" wox_rt
    expect_equal "$what: pkg-config $variable" "${value[0]:-}" "$want"
  done
  unset PKG_CONFIG_PATH
done

# ---------------------------------------------------------------- system prefix
# The .pc file follows the prefix installed to, not the one configured.
# Installed for /usr, staged under DESTDIR: it names the system directories
# as pkg-config knows them, so that pkg-config drops them from the flags
# (with the stage's own directories declared as system directories too,
# where the install is to end up), and find_package works from the multiarch
# library directory; so from a tree configured for /usr and from one
# configured for another prefix. A tree configured for /usr and installed
# elsewhere with --prefix gets the relocatable form, and programs build
# through it there. The library and the vector-math header built here stand
# in for those of the system tree, which only configured (its back end is not
# built, so only the library and the development files are installed; the
# programs take the build's back end): the prefix does not change them.
judge_system_stage() { # what build-tree stage library-directory
  local what="$1" tree="$2" stage="$3" stage_libdir="$4"
  if ! DESTDIR="$stage" "$cmake" --install "$tree" --prefix /usr --component Runtime >"$work/install.log" 2>&1 ||
     ! DESTDIR="$stage" "$cmake" --install "$tree" --prefix /usr --component Development >>"$work/install.log" 2>&1
  then
    cat "$work/install.log"
    fail "$what: DESTDIR=$stage cmake --install --prefix /usr"
    return
  fi
  pc_flags() { # pkg-config options: what it prints, without the trailing blank
    PKG_CONFIG_PATH="$stage/usr/$stage_libdir/pkgconfig" \
    PKG_CONFIG_SYSTEM_INCLUDE_PATH="/usr/include:$stage/usr/include" \
    PKG_CONFIG_SYSTEM_LIBRARY_PATH="/usr/$stage_libdir:$stage/usr/$stage_libdir" \
      pkg-config "$@" wox_rt | sed 's/ *$//'
  }
  expect_equal "$what: pkg-config --cflags" "$(pc_flags --cflags)" ""
  expect_equal "$what: pkg-config --libs" "$(pc_flags --libs)" "-lwox_rt"
  expect_equal "$what: pkg-config libdir" "$(pc_flags --variable=libdir)" "/usr/$stage_libdir"
  expect_equal "$what: pkg-config includedir" "$(pc_flags --variable=includedir)" "/usr/include"
  use_through_find_package "$what" "$stage/usr" "$stage_libdir"
  # Counted among the directories the linker searches by default, as /usr's
  # is, the library's directory is left out of the run path.
  if build_consumer "$what, the library directory a default one" "$stage/usr" \
      -DWOX_TEST_DEFAULT_LINK_DIR="$stage/usr/$stage_libdir"; then
    expect_equal "$what, the library directory a default one: the run path" "$(consumer_run_path)" ""
  fi
}

if ! wait "$system_job"; then
  cat "$work/configure.system.log"
  fail "system prefix: configure"
else
  system_libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$system_tree/CMakeCache.txt")"
  mkdir -p "$system_tree/lib"
  cp -P "$build/lib/libwox_rt.so" "$build/lib/libwox_rt.so.2" "$system_tree/lib/"
  mkdir -p "$system_tree/include"
  cp "$build"/include/*.h "$system_tree/include/"
  judge_system_stage "system prefix, staged" "$system_tree" "$work/system-stage" "$system_libdir"
  elsewhere="$work/configured for the system installed elsewhere"
  if "$cmake" --install "$system_tree" --prefix "$elsewhere" --component Runtime >"$work/install.log" 2>&1 &&
     "$cmake" --install "$system_tree" --prefix "$elsewhere" --component Development >>"$work/install.log" 2>&1; then
    libdir="$system_libdir" use_through_pkg_config "configured for /usr, installed elsewhere" "$elsewhere" \
      installed_program
  else
    cat "$work/install.log"
    fail "configured for /usr, installed elsewhere: cmake --install --prefix"
  fi
fi
judge_system_stage "configured for $(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt"), installed for /usr, staged" \
  "$build" "$work/system-stage-of-the-build" "$libdir"

# ---------------------------------------------------------------- headers
compiles() { # language standard flags... < source
  local language="$1" standard="$2" compiler="$cc"
  [[ $language == c++ ]] && compiler="$cxx"
  "$compiler" -x "$language" -std="$standard" "${@:3}" -I"$prefix/$includedir" -c -o /dev/null - \
    2>>"${compile_log:-$work/compile.log}"
}

# Every installed header alone, and beside its standard companion in either
# order; the FFTW3 pair also with <complex.h> before, between or not at all
# (in C, <complex.h> before <fftw3.h> makes it use the C99 complex type).
declare -A companions=([wox_fftw3.h]="fftw3.h" [wox_cblas.h]="cblas.h" [wox_cblas_64.h]="cblas.h"
  [wox_lapacke.h]="lapacke.h" [wox_lapacke_64.h]="lapacke.h lapacke_utils.h" [wox_lapack_64.h]="lapack.h")
for header in "$prefix/$includedir"/*.h; do
  name="$(basename "$header")"
  orders=("$name")
  for companion in ${companions[$name]:-}; do
    orders+=("$name $companion" "$companion $name")
  done
  [[ $name == wox_fftw3.h ]] && orders+=("complex.h $name fftw3.h" "complex.h fftw3.h $name"
    "$name complex.h fftw3.h" "fftw3.h complex.h $name")
  for language in "c c11" "c++ c++17"; do
    read -r language standard <<<"$language"
    for order in "${orders[@]}"; do
      text="$(for included in $order; do echo "#include <$included>"; done)"
      : >"$work/compile.log"
      if echo "$text" | compiles "$language" "$standard" -Wall -Wextra -Werror; then
        echo "ok: $language: <${order// /> <}>"
      else
        cat "$work/compile.log"
        fail "$language: <${order// /> <}> does not compile"
      fi
    done
  done
done
# Where <fftw3.h> is not installed, wox_fftw3.h declares the FFTW3 functions
# itself, with the complex type <fftw3.h> would give. Shown with the
# compiler's own header directories, the one of <fftw3.h> replaced by links
# to everything in it but fftw3*.
fftw3_header="$(echo '#include <fftw3.h>' | "$cc" -x c -M - | tr ' \\' '\n\n' | grep '/fftw3\.h$')"
fftw3_dir="$(dirname "$fftw3_header")"
hidden="$work/without-fftw3"
mkdir -p "$hidden"
ln -s "$fftw3_dir"/* "$hidden/" && rm -f "$hidden"/fftw3*
search_without_fftw3() { # compiler language: into array search_dirs
  local dir
  search_dirs=(-nostdinc)
  while read -r dir; do
    [[ $dir == "$fftw3_dir" ]] && dir="$hidden"
    search_dirs+=(-isystem "$dir")
  done < <("$1" -x "$2" -E -Wp,-v - </dev/null 2>&1 | sed -n '/^#include <...>/,/^End of search list/s/^ //p')
}
without_fftw3_cases=(
  "c c11|#include <wox_fftw3.h>
double (*pairs)[2];
void use(void) { pairs = fftw_alloc_complex(4); fftw_free(pairs); }"
  "c c11|#include <complex.h>
#include <wox_fftw3.h>
double _Complex* values;
void use(void) { values = fftw_alloc_complex(4); fftw_free(values); }"
  "c++ c++17|#include <wox_fftw3.h>
float (*pairs)[2];
void use() { pairs = fftwf_alloc_complex(4); fftwf_free(pairs); }"
)
for case in "${without_fftw3_cases[@]}"; do
  read -r language standard <<<"${case%%|*}"
  text="${case#*|}"
  compiler="$cc"
  [[ $language == c++ ]] && compiler="$cxx"
  search_without_fftw3 "$compiler" "$language"
  : >"$work/compile.log"
  if compiles "$language" "$standard" -Wall -Wextra -Werror "${search_dirs[@]}" <<<"$text
#ifdef FFTW3_H
#error <fftw3.h> was found
#endif"; then
    echo "ok: $language without <fftw3.h>: $(echo "$text" | grep -o '<[a-z_0-9]*\.h>' | tr '\n' ' ')"
  else
    cat "$work/compile.log"
    fail "$language without <fftw3.h>: $(echo "$text" | grep -o '<[a-z_0-9]*\.h>' | tr '\n' ' ')"
  fi
done

# All of them in one program, with the standard BLAS, LAPACK and FFT headers
# before them and after them.
standard_headers="cblas.h lapacke.h lapacke_utils.h lapack.h fftw3.h"
for placement in before after; do
  everything="$(for header in $([[ $placement == before ]] && echo "$standard_headers") \
    "$prefix/$includedir"/*.h $([[ $placement == after ]] && echo "$standard_headers"); do
    echo "#include <$(basename "$header")>"; done)"
  for language in "c c11" "c++ c++17"; do
    read -r language standard <<<"$language"
    : >"$work/compile.log"
    if compiles "$language" "$standard" -Wall -Wextra -Werror <<<"$everything"; then
      echo "ok: $language: every installed header with the standard ones $placement"
    else
      cat "$work/compile.log"
      fail "$language: every installed header with the standard ones $placement does not compile"
    fi
  done
done

# The formatted-output and scanning functions carry their format: each call
# below compiles as it stands, and the mismatch beside it is diagnosed as a
# format error.
format_prelude='#include <stdarg.h>
#include <stdio.h>
#include "wox_rt_service.h"
void calls(FILE* file, va_list arguments);
void calls(FILE* file, va_list arguments) {
    char buffer[32];
    size_t room = sizeof buffer;
    int number = 0;
    char word[8];
    (void)room; (void)number; (void)word;'
format_calls=(
  'wox_serv_printf_s("%d %s\n", 1, "x")|wox_serv_printf_s("%d %s\n", "oops")'
  'wox_serv_fprintf_stdout_s("%d\n", 1)|wox_serv_fprintf_stdout_s("%d\n", "x")'
  'wox_serv_fprintf_stderr_s("%s\n", "x")|wox_serv_fprintf_stderr_s("%s\n", 1)'
  'wox_serv_fprintf_s(file, "%ld\n", 1L)|wox_serv_fprintf_s(file, "%ld\n", 1.0)'
  'wox_serv_sprintf_s(buffer, sizeof buffer, "%d", 1)|wox_serv_sprintf_s(buffer, sizeof buffer, "%d")'
  'wox_serv_snprintf_s(buffer, sizeof buffer, 4, "%u", 1u)|wox_serv_snprintf_s(buffer, sizeof buffer, 4, "%s", 1u)'
  'wox_serv_sprintf_char_s(buffer, &room, "%c", 65)|wox_serv_sprintf_char_s(buffer, &room, "%c", "A")'
  'wox_serv_format_print(0, "%d %s\n", 2, 1, "x")|wox_serv_format_print(0, "%d %s\n", 2, "x", 1)'
  'wox_serv_file_format_print(file, "%s\n", 1, "x")|wox_serv_file_format_print(file, "%s\n", 1, 5)'
  'wox_serv_vfprintf_stdout_s("%d", arguments)|wox_serv_vfprintf_stdout_s("%y", arguments)'
  'wox_serv_vfprintf_stderr_s("%d", arguments)|wox_serv_vfprintf_stderr_s("%y", arguments)'
  'wox_serv_vfprintf_s(file, "%d", arguments)|wox_serv_vfprintf_s(file, "%y", arguments)'
  'wox_serv_vsprintf_s(buffer, sizeof buffer, "%d", arguments)|wox_serv_vsprintf_s(buffer, sizeof buffer, "%y", arguments)'
  'wox_serv_vsnprintf_s(buffer, 8, 4, "%d", arguments)|wox_serv_vsnprintf_s(buffer, 8, 4, "%y", arguments)'
  'wox_serv_sscanf_s("1 ab", "%d %7s", &number, word)|wox_serv_sscanf_s("1 ab", "%d %7s", word, &number)'
  'wox_serv_fscanf_s(file, "%d", &number)|wox_serv_fscanf_s(file, "%d", number)'
)
for language in "c c11" "c++ c++17"; do
  read -r language standard <<<"$language"
  flags=(-Wall -Wformat=2 -Werror)
  matching="$format_prelude"
  for pair in "${format_calls[@]}"; do matching+="
    ${pair%%|*};"; done
  : >"$work/compile.log"
  if compiles "$language" "$standard" "${flags[@]}" <<<"$matching}"; then
    echo "ok: $language: the matching formatted calls compile with -Wformat=2 -Werror"
  else
    cat "$work/compile.log"
    fail "$language: a matching formatted call is diagnosed"
  fi
  compile_jobs=()
  for index in "${!format_calls[@]}"; do
    compile_log="$work/mismatch.$index.log" compiles "$language" "$standard" "${flags[@]}" <<<"$format_prelude
    ${format_calls[index]#*|};
}" &
    compile_jobs[index]=$!
  done
  undiagnosed=0
  for index in "${!format_calls[@]}"; do
    if wait "${compile_jobs[index]}" || ! grep -q -- "-Werror=format" "$work/mismatch.$index.log"; then
      cat "$work/mismatch.$index.log"
      fail "$language: not diagnosed as a format error: ${format_calls[index]#*|}"
      undiagnosed=$((undiagnosed + 1))
    fi
    rm -f "$work/mismatch.$index.log"
  done
  ((undiagnosed == 0)) && echo "ok: $language: each of ${#format_calls[@]} mismatched formatted calls is diagnosed"
done

# ---------------------------------------------------------------- uninstall
# The commands as the README gives them: `cmake --install` with or without
# --component, --prefix and DESTDIR, then scripts/uninstall.sh with the same
# build directory, component, prefix and DESTDIR. Each removes that install's
# files and the directories it emptied below the install directories, and
# nothing else: not the files of another install, another component's, the
# real prefix's behind a DESTDIR stage, or what the prefix held before.
entries() { # directory: every file, link and directory below it
  (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | sort)
}
# The install directories and those above them, which stay.
install_dirs="$(for dir in "$libdir" "$includedir" "$datarootdir"; do
  while [[ $dir != . ]]; do echo "$dir"; dir="$(dirname "$dir")"; done
done | sort -u)"
expect_emptied() { # what prefix: nothing left but install directories
  local left
  left="$(entries "$2" | grep -vxF -f <(echo "$install_dirs"))"
  expect_equal "$1: left after the uninstall" "$left" ""
}
run_from() { # what directory [NAME=VALUE...] command...: notes a failure
  local what="$1" directory="$2"
  shift 2
  (cd "$directory" && env "$@") >"$work/uninstall.log" 2>&1 && return 0
  cat "$work/uninstall.log"
  fail "$what: ${*}"
  return 1
}
uninstall_script="$source/scripts/uninstall.sh"

# A whole install into a prefix that holds other files, and one component
# at a time into prefixes of their own: each component's uninstall leaves
# the whole install alone; a whole uninstall given another prefix refuses.
shared="$work/shared prefix"
mkdir -p "$shared/$libdir/pkgconfig" "$shared/$includedir" "$shared/share/doc/other"
touch "$shared/$libdir/libother.so.1" "$shared/$libdir/pkgconfig/other.pc" "$shared/$includedir/other.h" \
  "$shared/share/doc/other/README"
before="$(entries "$shared")"
if run_from "whole install" "$work" "$cmake" --install "$build" --prefix "$shared"; then
  whole="$(entries "$shared")"
  mapfile -t components < <(grep -rhoE --include=cmake_install.cmake 'CMAKE_INSTALL_COMPONENT STREQUAL "[^"]+"' \
    "$build" | sed 's/.*"\(.*\)"/\1/' | sort -u)
  for component in "${components[@]}"; do
    part="$work/component $component"
    run_from "component $component" "$work" "$cmake" --install "$build" --component "$component" --prefix "$part" ||
      continue
    files="$(cd "$part" && find . ! -type d | sed 's|^\./||' | sort)"
    [[ -n $files ]] || fail "component $component: installs nothing"
    expect_equal "component $component: files not in the whole install" "$(comm -23 <(echo "$files") \
      <(echo "$whole"))" ""
    run_from "component $component: uninstall" "$work" bash "$uninstall_script" "$build" \
      --component "$component" --prefix "$part"
    expect_emptied "component $component" "$part"
    expect_equal "component $component: the whole install after its uninstall" "$(entries "$shared")" "$whole"
  done
  if (cd "$work" && bash "$uninstall_script" "$build" --prefix "$work/component ${components[0]}") \
    >"$work/uninstall.log" 2>&1; then
    fail "a whole uninstall given a prefix the whole install did not use: ran"
  fi
  expect_equal "a whole uninstall given another prefix: refused" \
    "$(grep -c "is not below $work/component ${components[0]}: it lists another install" "$work/uninstall.log")" 1
  expect_equal "a whole uninstall given another prefix: the whole install after it" "$(entries "$shared")" "$whole"
  run_from "whole install: uninstall" "$work" bash "$uninstall_script" "$build" --prefix "$shared"
  expect_equal "whole install: the prefix after the uninstall" "$(entries "$shared")" "$before"
fi

# Staged under DESTDIR, with an install at the real prefix: the staged files
# go, the real ones stay, until their own uninstall.
real="$work/real prefix" stage="$work/uninstall stage"
if run_from "install at the real prefix" "$work" "$cmake" --install "$build" --prefix "$real" &&
   run_from "DESTDIR install" "$work" DESTDIR="$stage" "$cmake" --install "$build" --prefix "$real"; then
  real_entries="$(entries "$real")"
  run_from "DESTDIR install: uninstall" "$work" DESTDIR="$stage" bash "$uninstall_script" "$build" --prefix "$real"
  expect_emptied "DESTDIR install" "$stage$real"
  expect_equal "DESTDIR install: the real prefix after the staged uninstall" "$(entries "$real")" "$real_entries"
  run_from "install at the real prefix: uninstall" "$work" bash "$uninstall_script" "$build" --prefix "$real"
  expect_emptied "install at the real prefix" "$real"
fi

# A relative prefix and a relative DESTDIR, read from the current directory.
mkdir -p "$work/relative uninstall"
if run_from "relative install" "$work/relative uninstall" DESTDIR=stage "$cmake" --install "$build" \
  --component Development --prefix p; then
  run_from "relative install: uninstall" "$work/relative uninstall" DESTDIR=stage bash "$uninstall_script" \
    "$build" --component Development --prefix p
  expect_emptied "relative install" "$work/relative uninstall/stage$work/relative uninstall/p"
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: installs into absolute, relative, blank and staged prefixes"
