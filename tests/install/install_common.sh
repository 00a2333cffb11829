# What the install tests share: reading their arguments, and counting and
# reporting their checks. Sourced by the test scripts.

# Each --NAME VALUE sets the variable NAME (dashes as underscores); a name
# not listed, or one without a value, stops the test.
read_arguments() { # NAME... -- ARGUMENT...
  local -A known=()
  while [[ $1 != -- ]]; do
    known[$1]=1
    printf -v "${1//-/_}" '%s' ""
    shift
  done
  shift
  while (($#)); do
    local name="${1#--}"
    if [[ $1 != --* || -z ${known[$name]:-} || $# -lt 2 ]]; then
      echo "unknown argument $1" >&2
      exit 2
    fi
    printf -v "${name//-/_}" '%s' "$2"
    shift 2
  done
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
expect_equal() { # what got want
  if [[ "$2" == "$3" ]]; then ok "$1"; else fail "$1: got '$2', want '$3'"; fi
}

# The tests that install from the build tree write its install manifests
# and read them back: one at a time, also across test runs of the same tree
# (ctest's RESOURCE_LOCK holds within one run only). Held until exit.
hold_build_tree_installs() { # build directory
  exec {build_tree_lock}>>"$1/install-tests.lock"
  flock "$build_tree_lock"
}
