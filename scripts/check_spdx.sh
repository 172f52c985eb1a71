#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the tree names its licence on its first line (after
# the #! line of a script): "// SPDX-License-Identifier: MIT" in C++,
# "# SPDX-License-Identifier: MIT" in shell, Python, CMake and make files.
# Test data (fixtures, golden files, fuzz corpora) is not source.
# Lists the files without it and fails if there is one.
set -u
cd "$(dirname "$0")/.."
want="SPDX-License-Identifier: MIT"
bad=0
while IFS= read -r -d '' f; do
    case $f in
        tests/fixtures/* | tests/golden/* | tests/fuzz/corpus/*) continue ;;
        *.cpp | *.h | *.h.in) lead="// " ;;
        *.sh | *.bash | *.py | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run | debian/rules) lead="# " ;;
        *) continue ;;
    esac
    [ -f "$f" ] || continue  # deleted but not yet committed
    first=$(head -n 2 "$f")
    line=${first%%$'\n'*}
    case $line in '#!'*) line=${first#*$'\n'} ;; esac
    if [ "$line" != "$lead$want" ]; then
        echo "no licence line ($lead$want): $f"
        bad=1
    fi
done < <(git ls-files -z 2>/dev/null || find . -path ./.git -prune -o -type f -printf '%P\0')
exit $bad
