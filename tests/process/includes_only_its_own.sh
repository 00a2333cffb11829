#!/usr/bin/env bash
# process/ lies under the entry library and the back end's core alike: none
# of its files includes a header of backend/ or runtime/ (or of anything
# else of the project outside process/). Each file's includes are listed by
# the compiler itself, with process/ alone on the include path; a header it
# cannot find there counts as one from outside. Arguments: the C++ compiler
# and the process/ directory.
set -euo pipefail
compiler="$1"
own="$(cd "$2" && pwd -P)"
strays=""
checked=0
for file in "$own"/*.cpp "$own"/*.h; do
  # "-MM -MG": the project's headers the file reaches, those not found as
  # written; system headers left out.
  if ! listed="$("$compiler" -std=gnu++20 -D_GNU_SOURCE -x c++ -MM -MG -I "$own" "$file" 2>/dev/null)"; then
    strays+="${file##*/}: the compiler could not list its includes"$'\n'
    continue
  fi
  checked=$((checked + 1))
  # The rule "object: source headers...", continued over lines.
  for dependency in $(sed -e 's/\\$//' -e '1s/^[^:]*://' <<<"$listed"); do
    [[ $dependency == "$file" ]] && continue
    case "$(realpath -m "$dependency" 2>/dev/null || echo "$dependency")" in
      "$own"/*) ;;
      *) strays+="${file##*/} includes $dependency"$'\n' ;;
    esac
  done
done
if [[ -n $strays ]]; then
  echo "files of process/ that include headers from outside it:" >&2
  printf '%s' "$strays" >&2
  exit 1
fi
echo "the $checked files of process/ include only process/ and system headers"
