#!/usr/bin/env bash
# process/ lies under the entry library and the back end's core alike: none
# of its files includes a header of backend/ or runtime/ (or of anything
# else of the project outside process/). The compiler itself lists the
# includes, with process/ alone on the include path; a header it cannot
# find there counts as one from outside. Arguments: the C++ compiler and
# the process/ directory.
set -euo pipefail
compiler="$1"
own="$(cd "$2" && pwd -P)"
files=("$own"/*.cpp "$own"/*.h)

# The project's headers the files reach ("-MM -MG": system headers left
# out, those not found listed as written), outside process/; the files
# named on standard error. With each file a separate rule when one file is
# given, so that a stray can be traced to the file that includes it.
strays_of() {
  local listed dependency
  listed="$("$compiler" -std=gnu++20 -D_GNU_SOURCE -x c++ -MM -MG -I "$own" - <<<"$(printf '#include "%s"\n' "$@")" \
    2>/dev/null)" || { echo "the compiler could not list the includes of: ${*##*/}"; return; }
  for dependency in $(sed -e 's/\\$//' -e '1s/^[^:]*://' <<<"$listed"); do
    case "$(realpath -m "$dependency")" in
      "$own"/*) ;;
      *) echo "$dependency" ;;
    esac
  done
}

# One pass over every file at once; only where it finds a stray, a pass per
# file names the files that include it.
if [[ -z "$(strays_of "${files[@]}")" ]]; then
  echo "the ${#files[@]} files of process/ include only process/ and system headers"
  exit 0
fi
echo "files of process/ that include headers from outside it:" >&2
for file in "${files[@]}"; do
  for stray in $(strays_of "$file"); do echo "${file##*/} includes $stray" >&2; done
done
exit 1
