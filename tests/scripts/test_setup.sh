#!/usr/bin/env bash
# scripts/setup.sh against fake dpkg-query, apt-get and id on PATH: which
# package states count as installed, when apt-get runs, what the script
# says and returns when it cannot install, and the providers' packages it
# takes from the provider table (required, or optional for a provider whose
# role is "optional" or "vm").
#
#   test_setup.sh <path of setup.sh>
set -u
setup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fakes="$work/bin"
mkdir -p "$fakes"

# dpkg-query -W -f=FORMAT PACKAGE...: for each package, FORMAT with its
# name and status once per "PACKAGE=STATUS" line of $FAKE_STATES, or with
# "install ok installed" for a package not listed there; nothing but an
# error (and status 1 at the end) for STATUS "absent".
cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
format="" packages=() result=0
for argument in "$@"; do
  case "$argument" in
    -f=* | --showformat=*) format="${argument#*=}" ;;
    -*) ;;
    *) packages+=("$argument") ;;
  esac
done
show() {
  local line="${format//'${Package}'/$1}"
  printf '%b' "${line//'${Status}'/$2}"
}
for package in "${packages[@]}"; do
  statuses=()
  while IFS='=' read -r name status; do
    [[ "$name" == "$package" ]] && statuses+=("$status")
  done <"$FAKE_STATES"
  ((${#statuses[@]})) || statuses=("install ok installed")
  for status in "${statuses[@]}"; do
    if [[ "$status" == absent ]]; then
      echo "dpkg-query: no packages found matching $package" >&2
      result=1
    else
      show "$package" "$status"
    fi
  done
done
exit "$result"
FAKE
# apt-get: logs its arguments; with FAKE_APT=lock every call fails as with
# the package lock held, with FAKE_APT=fail:PACKAGE an install naming it fails.
cat >"$fakes/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_APT_LOG"
case "$FAKE_APT" in
  lock)
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    exit 100 ;;
  fail:*)
    if [[ "$1" == install && " $* " == *" ${FAKE_APT#fail:} "* ]]; then
      echo "E: Unable to locate package ${FAKE_APT#fail:}" >&2
      exit 100
    fi ;;
esac
exit 0
FAKE
cat >"$fakes/id" <<'FAKE'
#!/usr/bin/env bash
[[ "$1" == -u ]] && echo "$FAKE_UID"
FAKE
chmod +x "$fakes"/*

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# run_setup UID APT [PACKAGE=STATUS]...: runs setup.sh with the fakes;
# leaves status, out, err and apt_calls (one call a line).
run_setup() {
  local uid="$1" apt="$2"
  shift 2
  printf '%s\n' "$@" >"$work/states"
  : >"$work/apt.log"
  FAKE_STATES="$work/states" FAKE_APT_LOG="$work/apt.log" FAKE_APT="$apt" FAKE_UID="$uid" \
    PATH="$fakes:$PATH" bash "${script:-$setup}" >"$work/out" 2>"$work/err"
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
  apt_calls="$(cat "$work/apt.log")"
}
expect_status() { [[ "$status" == "$1" ]] || fail "status $status, expected $1 (stderr: $err)"; }
expect_err() { [[ "$err" == "$1" ]] || fail "stderr was [$err], expected [$1]"; }
expect_out() { [[ "$out" == "$1" ]] || fail "stdout was [$out], expected [$1]"; }
expect_apt_calls() { [[ "$apt_calls" == "$1" ]] || fail "apt-get calls were [$apt_calls], expected [$1]"; }

# Usable states: nothing to install, so apt-get never runs, even as root
# with the package lock held by another apt run.
for state in "install ok installed" "install ok triggers-pending" "install ok triggers-awaited" \
  "hold ok installed" "deinstall ok installed"; do
  for uid in 0 1000; do
    case_name="libc-bin in state [$state], uid $uid"
    run_setup "$uid" lock "libc-bin=$state" "cmake=install ok triggers-awaited"
    expect_status 0
    expect_out ""
    expect_err ""
    expect_apt_calls ""
  done
done

case_name="a package installed for two architectures"
run_setup 1000 lock "libblas3=install ok installed" "libblas3=install ok triggers-pending"
expect_status 0
expect_err ""
expect_apt_calls ""

# Unusable states of a required package, not root: one line that names it
# and the command, a non-zero status, and no apt-get.
for state in "install ok half-configured" "install ok unpacked" "install reinstreq half-installed" \
  "deinstall ok config-files" "unknown ok not-installed" absent; do
  case_name="ninja-build in state [$state], not root"
  run_setup 1000 none "ninja-build=$state"
  expect_status 1
  expect_err "setup: missing packages: ninja-build; install them with: sudo apt-get install ninja-build"
  expect_apt_calls ""
done

case_name="several required packages missing, not root"
run_setup 1000 none "cmake=absent" "libc-bin=install ok half-configured" "pkgconf=deinstall ok config-files"
expect_status 1
expect_err "setup: missing packages: cmake libc-bin pkgconf; install them with: sudo apt-get install cmake libc-bin pkgconf"

case_name="required and optional missing, not root: the required ones stop it"
run_setup 1000 none "cmake=absent" "gfortran=absent"
expect_status 1
expect_err "setup: missing packages: cmake; install them with: sudo apt-get install cmake"

case_name="optional packages missing, not root: said in one line, and it goes on"
run_setup 1000 none "gfortran=absent" "libbenchmark-dev=unknown ok not-installed"
expect_status 0
expect_err "setup: optional packages missing: gfortran libbenchmark-dev; going on without the parts that need them (install them with: sudo apt-get install gfortran libbenchmark-dev)"
expect_apt_calls ""

case_name="root installs what is missing"
run_setup 0 none "ninja-build=absent" "libbenchmark-dev=absent"
expect_status 0
expect_out $'setup: installing: ninja-build\nsetup: installing: libbenchmark-dev'
expect_err ""
expect_apt_calls $'update -qq\ninstall -y -qq ninja-build\ninstall -y -qq libbenchmark-dev'

case_name="root with the package lock held: apt-get's reason, then the one line"
run_setup 0 lock "ninja-build=install ok unpacked"
expect_status 1
expect_err $'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)\nsetup: missing packages: ninja-build; install them with: apt-get install ninja-build'
expect_apt_calls "update -qq"

case_name="root, an optional package that apt-get cannot install: it goes on"
run_setup 0 fail:libbenchmark-dev "cmake=absent" "libbenchmark-dev=absent"
expect_status 0
expect_err $'E: Unable to locate package libbenchmark-dev\nsetup: optional packages missing: libbenchmark-dev; going on without the parts that need them (install them with: apt-get install libbenchmark-dev)'
expect_apt_calls $'update -qq\ninstall -y -qq cmake\ninstall -y -qq libbenchmark-dev'

case_name="root, a required package that apt-get cannot install"
run_setup 0 fail:cmake "cmake=absent" "gfortran=absent"
expect_status 1
expect_err $'E: Unable to locate package cmake\nsetup: missing packages: cmake; install them with: apt-get install cmake'
expect_apt_calls $'update -qq\ninstall -y -qq cmake'

# The providers' packages, from the project's table: OpenBLAS's required,
# BLIS's and SLEEF's optional (their roles).
case_name="a package of a required provider missing, not root"
run_setup 1000 none "libopenblas64-0-pthread=absent"
expect_status 1
expect_err "setup: missing packages: libopenblas64-0-pthread; install them with: sudo apt-get install libopenblas64-0-pthread"

case_name="a package of the optional provider missing, not root"
run_setup 1000 none "libblis64-4-pthread=absent"
expect_status 0
expect_err "setup: optional packages missing: libblis64-4-pthread; going on without the parts that need them (install them with: sudo apt-get install libblis64-4-pthread)"

case_name="the vector-math provider's package missing, not root"
run_setup 1000 none "libsleef3=absent"
expect_status 0
expect_err "setup: optional packages missing: libsleef3; going on without the parts that need them (install them with: sudo apt-get install libsleef3)"

# A provider added to a table is its rows: a copy of the script beside a
# table with a required provider, an optional one, and a package both need.
mkdir -p "$work/tree/scripts" "$work/tree/backend"
cp "$setup" "$work/tree/scripts/setup.sh"
cat >"$work/tree/backend/providers.tbl" <<'TABLE'
# provider | name | role | label | threads get | threads set | thread integer | version form | version symbol
| provider | newblas | default  | New  | - | - | - | - | - |
| provider | extra   | optional | Extra | - | - | - | - | - |
| library | newblas | lp64 | blas | libnew.so.1    | libnewblas1 |
| library | newblas | lp64 | blas | libshared.so.1 | libshared1  |
| library | extra   | lp64 | blas | libextra.so.1  | libextra1   |
| library | extra   | lp64 | blas | libshared.so.1 | libshared1  |
TABLE
script="$work/tree/scripts/setup.sh"
case_name="a new provider's packages, from its table rows"
run_setup 1000 none "libnewblas1=absent" "libextra1=absent" "libshared1=absent" "libopenblas0-pthread=absent"
expect_status 1
expect_err "setup: missing packages: libnewblas1 libshared1; install them with: sudo apt-get install libnewblas1 libshared1"
case_name="a new optional provider's package, from its table rows"
run_setup 0 none "libextra1=absent"
expect_status 0
expect_out "setup: installing: libextra1"
expect_apt_calls $'update -qq\ninstall -y -qq libextra1'
unset script

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "setup.sh: all cases passed"
