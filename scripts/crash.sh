#!/usr/bin/env bash
# The long crash round: every operation that changes the tables killed at
# random moments (KILLS in all, 240 by default), then every file checked.
# Usage: scripts/crash.sh <build directory> [kills] [more harness options]
set -u
build=${1:-build}; kills=${2:-240}
shift $(( $# > 2 ? 2 : $# ))
exec "$build/crash_harness" --kills "$kills" "$@"
