#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a packager or a user building from source meets: a plain configure
# on a machine without GoogleTest succeeds, leaves the tests out and names
# the packages to install; the benchmarks are built only when asked; the
# install rules put the program, its manual page, the README with the
# pictures it links to and the sample captures where `make install` and the Debian package expect them, and
# `make uninstall` takes them away again.
#
# Usage: build_config.sh <plovbase binary> <source dir>. Exit 77 without cmake.
set -u
src=${2:?usage: build_config.sh <plovbase binary> <source dir>}
command -v cmake >/dev/null 2>&1 || { echo "cmake not found: skipped"; exit 77; }
work=$(mktemp -d /tmp/plov_build_config.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# GoogleTest hidden from find_package, as on a machine without it.
cmake -S "$src" -B "$work/b" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "configure without GoogleTest failed"; }
grep -q "GoogleTest not found: the tests are left out" "$work/out" ||
    { cat "$work/out"; fail "no word that the tests are left out"; }
grep -q "libgtest-dev" "$work/out" || fail "the message does not say what to install"
targets=$(cmake --build "$work/b" --target help 2>/dev/null)
grep -q "plovbase" <<<"$targets" || fail "no program target"
grep -qE "test_core|crash_harness" <<<"$targets" && fail "test targets without GoogleTest"
grep -q "bench_" <<<"$targets" && fail "benchmarks built though not asked for"

# The install rules, run with the program given (the build is the tests'
# own, not this configure's) and a staging directory, as make install and
# the Debian package use them.
bin=$1
[ -x "$bin" ] || fail "no binary at $bin"
cp "$bin" "$work/b/plovbase"
DESTDIR="$work/stage" cmake --install "$work/b" --prefix /usr >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "install failed"; }
want=(usr/bin/plovbase usr/share/man/man1/plovbase.1 usr/share/doc/plovbase/LICENSE
    usr/share/doc/plovbase/NEWS usr/share/doc/plovbase/README.md)
for f in "$src"/examples/*.TXT; do want+=("usr/share/doc/plovbase/examples/${f##*/}"); done
# Every picture the README links to, at the same place beside it.
while read -r link; do want+=("usr/share/doc/plovbase/$link"); done \
    < <(grep -o '](docs/[^)]*)' "$src/README.md" | sed 's/^](//; s/)$//' | sort -u)
got=$(cd "$work/stage" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "${want[@]}" | sort)
[ "$got" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$got"))"
cmp -s "$src/docs/plovbase.1" "$work/stage/usr/share/man/man1/plovbase.1" ||
    fail "the installed manual page is not docs/plovbase.1"

# make uninstall, with the same prefix and staging directory, takes them all.
if command -v make >/dev/null 2>&1; then
    make -s -C "$src" uninstall PREFIX=/usr DESTDIR="$work/stage" >/dev/null ||
        fail "make uninstall failed"
    left=$(cd "$work/stage" && find . -type f)
    [ -z "$left" ] || fail "make uninstall left: $left"
    [ ! -e "$work/stage/usr/share/doc/plovbase" ] || fail "make uninstall left the doc directory"
fi
echo "build_config: ok"
