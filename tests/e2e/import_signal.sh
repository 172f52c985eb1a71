#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A signal to leave (SIGTERM, SIGINT, SIGHUP) half-way through a long
# plovbase --import, which runs without a terminal: the command stops at
# the import's next line and undoes the work at once. No journal waits for
# the next start, the capture stays, the tables hold what they held, a
# line on stderr says so and the status is 8. The user's repeat then
# leaves the files as one uninterrupted import of the same capture does.
#
# Usage: import_signal.sh <plovbase binary> <source dir>. Exit 77 where
# strace is missing or may not trace the program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init import_signal "$@"
command -v strace >/dev/null 2>&1 || { echo "strace is missing: skipped"; exit 77; }

entries=100000
capture() {
    awk -v n=$entries 'BEGIN { for (i = 1; i <= n; i++) {
        printf "F%07d.ZIP   15/03/94 %d\n               Ligne 1\nEdito %d\n", i, i, i } }' \
        >"$1/NEWS0401.TXT"
}
# A table's bytes but its date of change and its change counter, which
# every write of the program moves, an undone one too.
table_bytes() {
    head -c 1 "$1"
    tail -c +5 "$1" | head -c 12
    tail -c +21 "$1"
}
same_table() {  # same_table <file> <file>
    cmp -s <(table_bytes "$1") <(table_bytes "$2")
}

# The uninterrupted import, for the comparison.
mkdir "$work/whole"
"$bin" --import "$work/whole" >/dev/null 2>&1 || fail "the tables were not created"
capture "$work/whole"
"$bin" --import "$work/whole" >/dev/null 2>&1 || fail "the uninterrupted import failed"

for sig in TERM INT HUP; do
    dir=$work/$sig
    mkdir "$dir"
    "$bin" --import "$dir" >/dev/null 2>&1 || fail "SIG$sig: the tables were not created"
    capture "$dir"
    for f in FREEBASE.DAT IMPORT.DAT BALBASE1.DAX BALBASE2.DAX SOFTBAS1.DAX SOFTBAS2.DAX \
        SOFTBAS3.DAX; do cp "$dir/$f" "$work/$sig.$f"; done
    # The signal is raised by the system call tracer at the third write to
    # FREEBASE.DAT: its header first, then its records a batch at a time,
    # so that it lands half-way through the records on any machine.
    # The leak checker of a sanitizer build cannot run under a tracer and
    # would end a sound exit with its own error: it is left out here.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        strace -o "$work/$sig.strace" -P "$dir/FREEBASE.DAT" -e trace=pwrite64 \
        -e inject=pwrite64:signal=SIG$sig:when=3 \
        "$bin" --import "$dir" >"$work/$sig.out" 2>"$work/$sig.err"
    status=$?
    if grep -q "Operation not permitted\|ptrace" "$work/$sig.strace" 2>/dev/null &&
        ! grep -q '^pwrite64' "$work/$sig.strace"; then
        echo "strace may not trace the program: skipped"
        exit 77
    fi
    grep -q "^--- SIG$sig" "$work/$sig.strace" ||
        fail "SIG$sig was not raised: $(cat "$work/$sig.strace")"
    [ "$status" = 8 ] || fail "SIG$sig: status $status ($(cat "$work/$sig.err"))"
    # In the locale's set (UTF-8 here).
    [ "$(cat "$work/$sig.err")" = "plovbase: importation arrêtée par un signal ; la capture en cours est gardée, rien n'en est importé" ] ||
        fail "SIG$sig: stderr said: $(cat "$work/$sig.err")"
    [ -s "$work/$sig.out" ] && fail "SIG$sig: stdout said: $(cat "$work/$sig.out")"
    ls "$dir"/PLOVJ*.JNL >/dev/null 2>&1 && fail "SIG$sig: a journal was left for the next start"
    [ -e "$dir/NEWS0401.TXT" ] || fail "SIG$sig: the capture was deleted by an import undone"
    [ -e "$dir/BAL/NEWS0401.TXT" ] && fail "SIG$sig: the editorial copy of the import undone stayed"
    for f in FREEBASE.DAT IMPORT.DAT; do
        same_table "$work/$sig.$f" "$dir/$f" || fail "SIG$sig: $f is not as it was before"
    done

    # The user's repeat: as the uninterrupted import.
    "$bin" --import "$dir" >/dev/null 2>"$work/$sig.err" ||
        fail "SIG$sig: the repeat failed: $(cat "$work/$sig.err")"
    [ -e "$dir/NEWS0401.TXT" ] && fail "SIG$sig: the repeat left the capture"
    for f in FREEBASE.DAT IMPORT.DAT BALBASE.DAT SOFTBASE.DAT; do
        same_table "$work/whole/$f" "$dir/$f" || fail "SIG$sig: $f differs from the uninterrupted import"
    done
    for f in BAL/NEWS0401.TXT LOGCOMM.BAT; do
        cmp -s "$work/whole/$f" "$dir/$f" || fail "SIG$sig: $f differs from the uninterrupted import"
    done
    # The index files, stamped when they were made, are none of the news
    # import's: as they were.
    for f in BALBASE1.DAX BALBASE2.DAX SOFTBAS1.DAX SOFTBAS2.DAX SOFTBAS3.DAX; do
        cmp -s "$work/$sig.$f" "$dir/$f" || fail "SIG$sig: $f changed"
    done
    [ "$(cd "$dir" && find . | sort)" = "$(cd "$work/whole" && find . | sort)" ] ||
        fail "SIG$sig: the files are not those of the uninterrupted import"
done

echo "import_signal: ok"
exit 0
