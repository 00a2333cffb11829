#!/usr/bin/env bash
# Removes what `cmake --install` installed from a build directory, by the
# list CMake wrote there: install_manifest.txt for a whole install,
# install_manifest_<NAME>.txt for `--component NAME`. Give it the build
# directory, --component, --prefix and DESTDIR of the install. It removes
# the listed files (under DESTDIR), then each directory that this leaves
# empty below the install directories (lib, include, ...); those and the
# prefix stay, as they may have been there before. Each list holds the last
# install of its kind only: a list that names a file outside the prefix
# (and outside any absolute install directory of the build) records another
# install, and then nothing is removed.
#
#   [DESTDIR=DIR] bash scripts/uninstall.sh BUILD-DIRECTORY [--component NAME] [--prefix DIR]
set -euo pipefail
usage="usage: [DESTDIR=DIR] bash scripts/uninstall.sh BUILD-DIRECTORY [--component NAME] [--prefix DIR]"
build="" component="" prefix=""
while (($#)); do
  case "$1" in
    --component | --prefix)
      (($# >= 2)) || { echo "$usage" >&2; exit 2; }
      if [[ $1 == --component ]]; then component="$2"; else prefix="$2"; fi
      shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *)
      [[ -z $build ]] || { echo "$usage" >&2; exit 2; }
      build="$1"
      shift ;;
  esac
done
[[ -n $build ]] || { echo "$usage" >&2; exit 2; }
manifest="$build/install_manifest${component:+_$component}.txt"
cache="$build/CMakeCache.txt"
if [[ ! -f $manifest ]]; then
  echo "uninstall: $manifest does not exist: nothing was installed from this build${component:+ as component $component}" >&2
  exit 1
fi

# Paths as cmake --install forms them: relative ones from the current
# directory, "." and ".." resolved without following links.
normal() { realpath -ms -- "$1"; }
# The prefix and the build's install directories (lib, include, ... below
# the prefix, or absolute): every listed file lies below one of them, and
# they stay, emptied or not.
[[ -n $prefix ]] || prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$cache")"
prefix="$(normal "$prefix")"
roots=("$prefix")
while IFS= read -r directory; do
  [[ $directory == /* ]] || directory="$prefix/$directory"
  roots+=("$(normal "$directory")")
done < <(sed -n 's/^CMAKE_INSTALL_[A-Z]*DIR:[A-Z]*=\(..*\)/\1/p' "$cache")

files=() file_roots=()
while IFS= read -r line || [[ -n $line ]]; do
  [[ -n $line ]] || continue
  path="$(normal "$line")" root=""
  for candidate in "${roots[@]}"; do # the innermost one
    [[ $path == "${candidate%/}"/* && ${#candidate} -ge ${#root} ]] && root="$candidate"
  done
  if [[ -z $root ]]; then
    echo "uninstall: $manifest names $line, which is not below $prefix:" \
      "it lists another install (give the install's --prefix); nothing removed" >&2
    exit 1
  fi
  files+=("${DESTDIR:-}$path")
  file_roots+=("${DESTDIR:-}${root%/}")
done <"$manifest"

status=0
for file in "${files[@]}"; do
  if [[ -d $file && ! -L $file ]]; then
    echo "uninstall: $file is a directory now; left as it is" >&2
    status=1
  elif [[ -e $file || -L $file ]]; then
    rm -f -- "$file"
    echo "-- Removing: $file"
  fi
done
# Then the directories emptied, from each file's directory up to the
# innermost install directory above it.
for index in "${!files[@]}"; do
  directory="$(dirname "${files[index]}")"
  while [[ $directory == "${file_roots[index]}"/* ]] && rmdir -- "$directory" 2>/dev/null; do
    echo "-- Removing: $directory/"
    directory="$(dirname "$directory")"
  done
done
exit "$status"
