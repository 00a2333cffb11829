#!/usr/bin/env bash
# Installs the build into a temporary prefix and judges the result: exactly
# the library, its development link, the public headers and the pkg-config
# file are installed; the library's soname is libwox_rt.so.2; the .pc file
# names the prefix of the install (also under DESTDIR staging); every header
# compiles on its own with the .pc file's flags; and a C program built with
# them records the soname as NEEDED and, run against the back end, computes
# through the installed file.
#
#   run_install_test.sh --build DIR --source DIR --cc CC --libdir D
#       --includedir D --version V --backend DIR
set -u

build="" source="" cc="" libdir="" includedir="" version="" backend=""
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --source) source="$2"; shift 2 ;;
    --cc) cc="$2"; shift 2 ;;
    --libdir) libdir="$2"; shift 2 ;;
    --includedir) includedir="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --backend) backend="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_equal() { # what got want
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else fail "$1: got '$2', want '$3'"; fi
}

command -v pkg-config >/dev/null || { echo "FAIL: pkg-config is not installed (scripts/setup.sh installs it)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# Exactly these files: nothing of the stand-ins, tests, generator or benchmarks.
{
  echo "$libdir/libwox_rt.so"
  echo "$libdir/libwox_rt.so.2"
  echo "$libdir/pkgconfig/wox_rt.pc"
  for header in "$source"/include/*.h; do echo "$includedir/$(basename "$header")"; done
} | sort >"$work/want"
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/got"
if diff -u "$work/want" "$work/got" >"$work/diff"; then
  echo "ok: installed files"
else
  fail "installed files (- missing, + unexpected):"
  sed -n '3,$p' "$work/diff"
fi

library="$prefix/$libdir/libwox_rt.so.2"
soname="$(readelf -d "$library" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')"
expect_equal "soname" "$soname" "libwox_rt.so.2"
expect_equal "development link" "$(readlink "$prefix/$libdir/libwox_rt.so")" "libwox_rt.so.2"

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
expect_equal "pkg-config version" "$(pkg-config --modversion wox_rt)" "$version"
expect_equal "pkg-config prefix" "$(pkg-config --variable=prefix wox_rt)" "$prefix"
expect_equal "pkg-config libdir" "$(pkg-config --variable=libdir wox_rt)" "$prefix/$libdir"
expect_equal "pkg-config includedir" "$(pkg-config --variable=includedir wox_rt)" "$prefix/$includedir"
read -r -a cflags <<<"$(pkg-config --cflags wox_rt)"
read -r -a libs <<<"$(pkg-config --libs wox_rt)"

# Staged for packaging: the files go under DESTDIR, the .pc names the prefix.
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/wox_rt >"$work/stage.log" 2>&1 ||
  { cat "$work/stage.log"; fail "cmake --install with DESTDIR"; }
expect_equal "prefix in the .pc file staged under DESTDIR" \
  "$(sed -n 's/^prefix=//p' "$work/stage/opt/wox_rt/$libdir/pkgconfig/wox_rt.pc" 2>/dev/null)" "/opt/wox_rt"

# Every installed header compiles on its own with the installed flags only.
for header in "$prefix/$includedir"/*.h; do
  name="$(basename "$header")"
  if echo "#include \"$name\"" | "$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" -x c -c -o /dev/null - \
      2>"$work/header.log"; then
    echo "ok: $name compiles alone"
  else
    cat "$work/header.log"
    fail "$name does not compile alone"
  fi
done

program="$work/installed_program"
if ! "$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" "$source/tests/install/installed_program.c" \
    -o "$program" "${libs[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir wox_rt)" 2>"$work/build.log"; then
  cat "$work/build.log"
  fail "the program does not build against the installed library"
  exit 1
fi
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | grep wox)"
expect_equal "the program's NEEDED entry" "$needed" "libwox_rt.so.2"

# The library comes from the program's run path; the library path holds only
# the back end.
if LD_LIBRARY_PATH="$backend" "$program" "$library"; then
  echo "ok: the program ran"
else
  fail "the program, exit status $?"
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: install into a temporary prefix"
