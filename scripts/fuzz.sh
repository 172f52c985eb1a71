#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time. The seeds and the
# inputs of crashes found before live in tests/fuzz/corpus/<target>/; new
# inputs go to a scratch copy so the repository stays as it is.
set -u
build=$1; seconds=$2
status=0
for bin in "$build"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin"); short=${name#fuzz_}
  work="$build/corpus/$short"; mkdir -p "$work" "$build/crashes"
  cp -n tests/fuzz/corpus/"$short"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  ( cd "$build" && "./$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -artifact_prefix="crashes/$short-" "corpus/$short" 2>&1 ) | tail -n 3
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
exit $status
