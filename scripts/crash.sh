#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The long crash round: every operation that changes the tables stopped at
# random moments (KILLS in all, 300 by default), then cut by simulated power
# failures (CUTS in all, 1020 by default), each started again and repeated
# as the user would, then compared with a run that was never stopped.
# Usage: scripts/crash.sh <build directory> [kills] [more harness options]
set -u
build=${1:-build}; kills=${2:-300}
shift $(( $# > 2 ? 2 : $# ))
exec "$build/crash_harness" --kills "$kills" --cuts "${CUTS:-1020}" "$@"
