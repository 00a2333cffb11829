#!/usr/bin/env bash
# Every call of the dynamic loader in the entry library and the back end's
# core goes through process/dynamic_loader.cpp: no other object file of the
# two refers to the loader's functions. Arguments: the object files.
set -euo pipefail
loader_functions='dlopen|dlmopen|dlclose|dlsym|dlvsym|dlinfo|dladdr|dladdr1|dl_iterate_phdr|dlerror'
# One line per object file and loader function it refers to: "FILE FUNCTION".
calls="$(nm -u -A "$@" | sed -n -E "s/^(.*): +U ($loader_functions)(@.*)?$/\1 \2/p" | sort -u)"
if ! grep -q '/dynamic_loader\.cpp\.o ' <<<"$calls"; then
  echo "no object file named dynamic_loader.cpp.o calls the dynamic loader: is the door gone?" >&2
  exit 1
fi
strays="$(grep -v '/dynamic_loader\.cpp\.o ' <<<"$calls" || true)"
if [[ -n $strays ]]; then
  echo "calls of the dynamic loader outside the door:" >&2
  echo "$strays" >&2
  exit 1
fi
echo "the dynamic loader is called through the door only ($# object files)"
