#!/usr/bin/env bash
# Runs the first hour of README.md as a new user would: the commands and
# programs of its sections from "## Quick start" up to "## Configuration",
# in order, in one shell, from a copy of the source tree and with
# a home directory of its own:
#  - a ```sh block runs as it stands and must succeed, without root and
#    without making build/ (the test command's build directory); a block
#    whose fence names a file (```c hello.c) is saved as that file in the
#    current directory; a ```text block is what the ```sh block before it
#    prints last;
#  - two commands are checked, not run as written:
#    - the package line (sudo apt-get install ...): each package it names
#      must be installed;
#    - the build of the install tree (cmake --build build-install ...): it
#      would compile again what the build tree given (--build) compiled
#      from the same sources with the same compiler and build type, minutes
#      of processor time. The tree the README's configure command made
#      (which runs as written) must be configured without the tests and
#      for that build type; then every file its install rules take from it
#      that the configure did not make (the library, the back end, the
#      generated headers) is copied from the build tree. The install, the
#      programs built against it through pkg-config and CMake and run, and
#      the uninstall run as written, on what that install put in place;
#  - without gfortran, a block that needs it (a Fortran source, a line that
#    runs gfortran, a Fortran CMake project) is skipped, with the rest
#    of its section;
#  - the program built for libblas.so.3 and run with the directory of links
#    first on LD_LIBRARY_PATH has this library load the back end from there;
#  - last, the commands of "## Uninstalling" run from the source directory
#    and must leave nothing of the install behind.
#
#   run_readme_test.sh --source DIR --build DIR --build-type TYPE
set -u

source "$(dirname "$0")/install_common.sh"
read_arguments source build build-type -- "$@"

readme="$source/README.md"
first_heading="## Quick start"
last_heading="## Configuration"
for heading in "$first_heading" "$last_heading"; do
  grep -qxF "$heading" "$readme" || { echo "FAIL: README.md has no heading \"$heading\""; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/src" "$work/blocks"

# The source tree as a fresh clone has it: the files git knows (tracked, or
# new and not ignored), or, outside a git work tree, all but build trees.
if git -C "$source" ls-files --cached --others --exclude-standard -z >"$work/files" 2>/dev/null &&
   [[ -s $work/files ]]; then
  tar cf - -C "$source" --null -T "$work/files" | tar xf - -C "$work/src"
else
  tar cf - -C "$source" --exclude='./build*' --exclude=./.git . | tar xf - -C "$work/src"
fi

# What the build tree's install rules take from it (quoted paths in its
# cmake_install.cmake files), by path below the tree, for the install
# tree's build command.
built="$work/built"
mkdir -p "$built"
while IFS= read -r path; do
  [[ -e $path || -L $path ]] || continue
  relative="${path#"$build"/}"
  mkdir -p "$built/$(dirname "$relative")"
  cp -P "$path" "$built/$relative"
done < <(grep -rhoE --include=cmake_install.cmake "\"$build/[^\"\$]+\"" "$build" | tr -d '"' | sort -u)
[[ -e $built/lib/libwox_rt.so.2 ]] || { echo "FAIL: the build tree $build has no lib/libwox_rt.so.2"; exit 1; }

have_gfortran=1
command -v gfortran >/dev/null || have_gfortran=0

# ---------------------------------------------------------------- the steps
# README.md's blocks, in order, become one script: each ```sh block runs
# with its output kept in blocks/<n>.out and its text in blocks/<n>.sh;
# each file block is written by a here-document; each ```text block is
# kept as blocks/<n>.want, to be compared with the output of block n.
steps="$work/steps.sh"
{
  echo "set -eo pipefail"
  echo "trap 'echo \$current >\"$work/blocks/failed\"' ERR"
  # The package line needs root, which the steps do not have: each package
  # it names must be installed already (scripts/setup.sh installs them).
  cat <<STUB
sudo() {
  [[ \${1:-} == apt-get && \${2:-} == install ]] || { echo "sudo: only the package line is expected: \$*"; return 1; }
  shift 2
  local package missing=()
  for package; do
    [[ \$package == -* ]] && continue
    [[ \$package == gfortran ]] && ((!$have_gfortran)) && continue
    dpkg-query -W -f='\${Status}' "\$package" 2>/dev/null | grep -q ' installed\$' || missing+=("\$package")
  done
  ((\${#missing[@]} == 0)) || { echo "the package line names packages not installed: \${missing[*]}"; return 1; }
}
# The build of the install tree takes what the build tree compiled; every
# other cmake command runs.
cmake() {
  if [[ \${1:-} == --build && \${2:-} == build-install ]]; then
    take_built_products build-install
  else
    command cmake "\$@"
  fi
}
take_built_products() {
  local tree path relative
  tree="\$(cd "\$1" && pwd)" || return 1
  grep -qx 'WOX_BUILD_TESTS:BOOL=OFF' "\$tree/CMakeCache.txt" ||
    { echo "\$1 is not configured without the tests"; return 1; }
  compgen -G "\$tree/CMakeFiles/Export/*/wox_rtTargets-${build_type,,}.cmake" >/dev/null ||
    { echo "\$1 is not configured for the build type of the build tree, $build_type"; return 1; }
  while IFS= read -r path; do
    [[ -e \$path || -L \$path ]] && continue
    relative="\${path#"\$tree"/}"
    [[ -e $built/\$relative || -L $built/\$relative ]] ||
      { echo "the install of \$1 needs \$relative, which the build tree did not make"; return 1; }
    mkdir -p "\$(dirname "\$path")"
    cp -P "$built/\$relative" "\$path"
  done < <(grep -rhoE --include=cmake_install.cmake "\"\$tree/[^\"\\\$]+\"" "\$tree" | tr -d '"' | sort -u)
  echo "took the library, the back end and the generated headers from $build"
}
STUB
} >"$steps"
in_section=0 in_block=0 skipped_section=0 block=0 last_shell=0 skipped_blocks=0
fence="" file="" text=""
while IFS= read -r line; do
  if ((!in_block)); then
    [[ $line == "$first_heading" ]] && in_section=1
    [[ $line == "$last_heading" ]] && break
    ((in_section)) || continue
    if [[ $line == "#"* ]]; then
      skipped_section=0
    elif [[ $line =~ ^\`\`\`([a-z]+)( ([^ ]+))?$ ]]; then
      in_block=1 fence="${BASH_REMATCH[1]}" file="${BASH_REMATCH[3]}" text=""
    fi
    continue
  fi
  if [[ $line != '```' ]]; then
    text+="$line"$'\n'
    continue
  fi
  in_block=0
  if ((!have_gfortran)) && [[ $file == *.f90 || ($fence == sh && $'\n'$text == *$'\n'gfortran\ *) ||
    ($fence == cmake && $text == *Fortran*) ]]; then
    skipped_section=1
  fi
  if ((skipped_section)); then
    skipped_blocks=$((skipped_blocks + 1))
    continue
  fi
  block=$((block + 1))
  if [[ -n $file ]]; then
    printf "cat >%q <<'README_BLOCK_END'\n%sREADME_BLOCK_END\n" "$file" "$text" >>"$steps"
  elif [[ $fence == sh ]]; then
    printf '%s' "$text" >"$work/blocks/$block.sh"
    printf 'current=%d\n{\n%s} >"%s/blocks/%d.out" 2>&1\n' "$block" "$text" "$work" "$block" >>"$steps"
    last_shell=$block
  elif [[ $fence == text ]]; then
    ((last_shell)) || { echo "FAIL: README.md: a text block before any sh block"; exit 1; }
    printf '%s' "$text" >"$work/blocks/$last_shell.want"
  fi
done <"$readme"
((in_block)) && { echo "FAIL: README.md: a block of the first hour is not closed"; exit 1; }
((skipped_blocks)) && echo "skipped: $skipped_blocks block(s) that need gfortran, with the rest of their sections (no gfortran)"

# ---------------------------------------------------------------- run
# An environment as a new user's: nothing of this project's set, and, when
# run as root, the user nobody, for whom no step may reach beyond the home
# directory and the source tree (the system's directories included). nproc
# follows OMP_NUM_THREADS, so that the README's build stays within the jobs
# a test may use.
as_user=()
if ((EUID == 0)) && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  chown -R nobody "$work"
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  echo "running the steps as user nobody"
fi
(cd "$work/src" && "${as_user[@]}" env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 OMP_NUM_THREADS=2 bash "$steps")
status=$?
if ((status != 0)); then
  failed="$(cat "$work/blocks/failed" 2>/dev/null)"
  if [[ -n $failed ]]; then
    echo "--- the block that failed:"
    cat "$work/blocks/$failed.sh"
    echo "--- its output:"
    tail -n 40 "$work/blocks/$failed.out"
  fi
  echo "FAIL: the README's steps stopped with status $status"
  exit 1
fi
echo "ok: every command of the README's first hour ran ($block blocks)"
# The test command's build directory is left to it: an install configured
# there would leave its settings (no tests) in that directory's cache.
if [[ -e $work/src/build ]]; then
  fail "the README's steps made build/, the test command's build directory"
else
  echo "ok: the README's steps leave build/ to the test command"
fi

for want in "$work"/blocks/*.want; do
  [[ -e $want ]] || continue
  number="$(basename "$want" .want)"
  lines="$(wc -l <"$want")"
  got="$(tail -n "$lines" "$work/blocks/$number.out")"
  if [[ $got == "$(cat "$want")" ]]; then
    echo "ok: the output of: $(tail -n 1 "$work/blocks/$number.sh")"
  else
    fail "the output of: $(tail -n 1 "$work/blocks/$number.sh")"
    echo "--- the README shows:"
    cat "$want"
    echo "--- it printed:"
    cat "$work/blocks/$number.out"
  fi
done

# The run through the directory of links: the library found there under the
# name libblas.so.3 loads the back end from beside it.
if ((have_gfortran)); then
  links="$home/wox/blas" program="$home/hello-fortran/hello_blas"
  if [[ -x $program ]]; then
    LD_LIBRARY_PATH="$links" WOX_INTERFACE_LAYER=GNU LD_DEBUG=files "$program" >/dev/null 2>"$work/loads"
    if grep -F "file=$links/libwox_core.so.2 " "$work/loads" | grep -qF "loaded by $links/libblas.so.3 "; then
      echo "ok: the program built for libblas.so.3 ran through this library and its back end"
    else
      grep -E "file=.*(blas|wox)" "$work/loads"
      fail "the program built for libblas.so.3 did not load the back end through $links/libblas.so.3"
    fi
  else
    fail "the README's steps left no $program"
  fi
fi

# Last, the commands of the README's "## Uninstalling", from the source
# directory: they must leave nothing of the install or its build directory.
uninstall_heading="## Uninstalling"
if grep -qxF "$uninstall_heading" "$readme"; then
  awk -v heading="$uninstall_heading" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && /^```sh$/ { block = 1; next }
    block && /^```$/ { block = 0; next }
    block { print }' "$readme" >"$work/uninstall.sh"
  if (cd "$work/src" && "${as_user[@]}" env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 bash -e "$work/uninstall.sh") \
    >"$work/uninstall.out" 2>&1; then
    left="$(ls -d "$home/wox" "$work/src/build-install" "$home/wox-hello" "$home/hello-fortran" 2>/dev/null)"
    if [[ -n $left ]]; then
      fail "the README's uninstall left $(tr '\n' ' ' <<<"$left")"
      find "$home/wox" 2>/dev/null | head -20
    else
      echo "ok: the README's uninstall removed the install, the directory of links, the build directory and the" \
        "programs' directories"
    fi
  else
    fail "the README's uninstall commands failed"
    cat "$work/uninstall.sh"
    tail -n 20 "$work/uninstall.out"
  fi
else
  fail "README.md has no heading \"$uninstall_heading\""
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: the README's first hour: the quick start, the first programs (C, Fortran, a program built for libblas.so.3, FFTW3, vector math) and the uninstall"
