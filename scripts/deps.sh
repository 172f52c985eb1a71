#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks for the tools a build needs (the tools themselves, not a package
# database, so that it works wherever they came from), installs the Debian
# packages of those that are missing (apt-get as root, sudo -n otherwise) and,
# when it cannot, says which packages to install.
#
#   scripts/deps.sh run      the program: a C++ compiler, cmake, make
#   scripts/deps.sh test     and the tests: tmux, strace, python3-dbfread, python3-dbf,
#                            GoogleTest
#                            (Google Benchmark when it comes along)
#   scripts/deps.sh bench    and Google Benchmark, needed
#   scripts/deps.sh fuzz     and clang with its libFuzzer runtime
#   scripts/deps.sh format   clang-format
#   scripts/deps.sh deb      the Debian packaging tools and lintian
# Several may be given; none means `test`.
#
# The package manager is asked only when something needed is missing (the
# optional packages then come along); a missing optional package alone
# gives a note, so that a build that can go on never waits on apt-get.
set -u

missing=()   # packages needed
optional=()  # packages wanted, but the build goes on without them

need() { missing+=("$@"); }

# A CMake package's config file under the usual prefixes and CMAKE_PREFIX_PATH.
have_cmake_package() {
    local name=$1 lower prefix
    lower=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]')
    local prefixes=(/usr /usr/local)
    IFS=: read -r -a extra <<<"${CMAKE_PREFIX_PATH:-}"
    prefixes+=("${extra[@]}")
    for prefix in "${prefixes[@]}"; do
        [ -n "$prefix" ] && [ -d "$prefix" ] || continue
        if find "$prefix"/lib*/cmake "$prefix"/lib*/*/cmake "$prefix"/share/cmake* \
            "$prefix"/share/*/cmake -maxdepth 2 \
            \( -name "${name}Config.cmake" -o -name "${lower}-config.cmake" \) \
            -print -quit 2>/dev/null | grep -q .; then
            return 0
        fi
    done
    return 1
}

check_run() {
    command -v g++ >/dev/null 2>&1 || command -v c++ >/dev/null 2>&1 ||
        { [ -n "${CXX:-}" ] && command -v "$CXX" >/dev/null 2>&1; } || need g++
    command -v cmake >/dev/null 2>&1 || need cmake
    command -v make >/dev/null 2>&1 || need make
    # terminfo: without it the terminal keeps to its built-in tables.
    [ -e /usr/include/term.h ] || optional+=(libncurses-dev)
}

check_test() {
    check_run
    command -v tmux >/dev/null 2>&1 || need tmux
    # The signal run raises its signal at a chosen write with strace.
    command -v strace >/dev/null 2>&1 || need strace
    # The independent table reader is Debian's, which belongs to /usr/bin/python3.
    if [ ! -x /usr/bin/python3 ]; then
        need python3 python3-dbfread python3-dbf
    elif ! /usr/bin/python3 -c 'import dbfread' 2>/dev/null; then
        need python3-dbfread
    fi
    # Another program writing our tables while the program runs, in the
    # e2e run of tables changed behind its back.
    if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c 'import dbf' 2>/dev/null; then
        need python3-dbf
    fi
    have_cmake_package GTest || need libgtest-dev libgmock-dev
    have_cmake_package benchmark || optional+=(libbenchmark-dev)
}

check_bench() {
    check_test
    have_cmake_package benchmark || need libbenchmark-dev
}

# What debian/control's Build-Depends name, and lintian to check the result.
check_deb() {
    check_run
    command -v dpkg-buildpackage >/dev/null 2>&1 || need dpkg-dev
    command -v dh >/dev/null 2>&1 || need debhelper
    command -v lintian >/dev/null 2>&1 || need lintian
    [ -e /usr/include/term.h ] || need libncurses-dev
}

check_fuzz() {
    command -v clang++ >/dev/null 2>&1 || { need clang libclang-rt-dev; return; }
    # The runtime is a separate package: try to link a target.
    local dir
    dir=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
        >"$dir/t.cpp"
    clang++ -fsanitize=fuzzer "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || need libclang-rt-dev
    rm -rf "$dir"
}

check_format() {
    command -v clang-format >/dev/null 2>&1 || need clang-format
}

[ $# -eq 0 ] && set -- test
for what in "$@"; do
    case "$what" in
        run) check_run ;;
        test) check_test ;;
        bench) check_bench ;;
        deb) check_deb ;;
        fuzz | --fuzz) check_fuzz ;;
        format) check_format ;;
        *)
            echo "deps.sh: unknown set '$what' (run, test, bench, fuzz, format, deb)" >&2
            exit 2
            ;;
    esac
done

[ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && exit 0

install() {
    local apt=(apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || return 1
        apt=(sudo -n apt-get)
    fi
    command -v apt-get >/dev/null 2>&1 || return 1
    echo "Installing: $*"
    "${apt[@]}" update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq "$@" >/dev/null
}

if [ ${#missing[@]} -gt 0 ]; then
    # Take the optional ones along when installing anyway; their failure
    # alone must not stop the build.
    if ! install "${missing[@]}" "${optional[@]}" && ! install "${missing[@]}"; then
        echo "Missing for this build: ${missing[*]}" >&2
        echo "Please install them (Debian or Ubuntu package names) with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
else
    echo "Note: the build goes on without ${optional[*]} (no benchmarks without" >&2
    echo "libbenchmark-dev, built-in terminal tables without libncurses-dev)." >&2
fi
exit 0
