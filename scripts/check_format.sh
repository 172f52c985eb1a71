#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked C++ file differs from .clang-format; prints the
# places. `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check_format: files above differ from .clang-format" >&2
    exit 1
fi
echo "check_format: ${#files[@]} files follow .clang-format"
