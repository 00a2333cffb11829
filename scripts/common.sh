# Shared by the build scripts, which source it after setting root to the
# source tree.

# The parallelism of builds and test runs: WOX_JOBS, or else the number of
# CPUs this process may run on (its affinity mask, as nproc counts it; the
# OpenMP variables, which nproc also obeys, are not meant for the build).
wox_jobs() {
  local jobs="${WOX_JOBS:-}"
  if [[ -z $jobs ]]; then
    env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc
  elif [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$jobs"
  else
    echo "WOX_JOBS must be a whole number of 1 or more, not '$jobs'" >&2
    return 1
  fi
}

# Configures the build directory with CMake (Ninja, and the arguments
# given), its output kept in <build>/configure.log, and prints the notes on
# the parts left out ("-- left out: PART: REASON" in that output) and what
# the open back end will serve ("-- back end: ..."), which otherwise pass
# unseen. When the configure step fails, prints the whole log.
wox_configure() { # build-directory [cmake-argument...]
  local build="$1" log="$1/configure.log" notes
  mkdir -p "$build"
  if ! cmake -S "$root" -B "$build" -G Ninja "${@:2}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "the configure step failed; its output is in $log" >&2
    return 1
  fi
  notes="$(sed -n 's/^-- \(left out: \|back end: \)/\1/p' "$log")"
  if [[ -n $notes ]]; then
    echo "$notes"
    echo "(the whole configure output is in $log)"
  fi
}
