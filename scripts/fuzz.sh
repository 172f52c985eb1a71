#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a build for a bounded time. The seeds and the
# inputs of crashes found before live in tests/fuzz/corpus/<target>/; new
# inputs go to a scratch copy so the repository stays as it is. Paths are
# absolute: the targets work in a scratch directory of their own.
set -u
build=$(cd "$1" && pwd); seconds=$2
src=$(pwd)/tests/fuzz/corpus
status=0
for bin in "$build"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin"); short=${name#fuzz_}
  work="$build/corpus/$short"; mkdir -p "$work" "$build/crashes"
  cp -n "$src/$short"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$short-" "$work" >"$build/$short.log" 2>&1
  rc=$?
  grep -E "^(Done|stat::number_of_executed_units|SUMMARY)|ERROR:|Test unit written" "$build/$short.log"
  [ "$rc" -eq 0 ] || status=1
done
exit $status
