#!/usr/bin/env bash
# No test, script or benchmark source names a fixed path below /tmp: two
# test runs on one machine would meet there. Temporary files come from
# mktemp -d (shell) or from tests/common/temporary_files.h (C and C++),
# both below $TMPDIR, under names made unique; that header alone names
# /tmp, as the root when TMPDIR is unset.
#
#   test_no_fixed_temporary_paths.sh <source directory>
set -u
source="$1"
self="tests/scripts/$(basename "$0")"
found="$(cd "$source" && grep -rnE '/tmp(/|"|$)' tests scripts bench examples .ci 2>/dev/null |
  grep -v -e '^tests/common/temporary_files\.h:' -e "^$self:")"
if [[ -n $found ]]; then
  echo "$found"
  echo "FAIL: the lines above name a fixed path below /tmp; take a directory from mktemp -d or wox_test::make_temporary_directory"
  exit 1
fi
echo "ok: no test, script or benchmark source names a fixed path below /tmp"
