#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A signal to leave on a real terminal: SIGHUP (the terminal closed) half-way
# through a long news import. The program leaves at its next line, its
# files closed: the editorial copy ends with its 0x1A, FREEBASE's header
# counts what it holds, the journal and the capture stay. It dies of the
# signal; the next start rolls the import back, and the user's repeat
# imports every entry once.
#
# Usage: signals.sh <plovbase binary> <source dir>. Exit 77 without tmux, or
# where strace may not attach to the program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init signals "$@"
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }

entries=100000
awk -v n=$entries 'BEGIN { for (i = 1; i <= n; i++) {
    printf "F%07d.ZIP   15/03/94 %d\n               Ligne 1\nEdito %d\n", i, i, i } }' \
    >"$work/NEWS0401.TXT"

start_shell
start_program
wait_menu
# The signal is raised by the system call tracer when the program makes its
# third write to FREEBASE.DAT counted from the desktop, where it waits for a
# key and writes nothing: the import's header comes first, then its records,
# a batch at a time, so the signal lands half-way through the records
# whatever the speed of the program or of the machine.
command -v strace >/dev/null 2>&1 || fail "strace is missing"
shell_pid=$(tm display-message -p -t plov '#{pane_pid}')
pid=$(pgrep -P "$shell_pid" -x plovbase) || fail "the program's process was not found"
trace_writes "$pid" "$work/FREEBASE.DAT" signal=SIGHUP:when=3
keys Up Up Enter
wait_for "STATUT=129" 600 || fail "the program did not die of SIGHUP"
wait $tracer 2>/dev/null
# The first signal the program got is the tracer's, right after the third
# write (the second is the program's own, raised again to die of it).
[ "$(sed -n '/^--- SIGHUP/{=;q}' "$work.strace")" = 4 ] &&
    [ "$(head -3 "$work.strace" | grep -c '^pwrite64')" = 3 ] ||
    fail "the SIGHUP did not land at the third write: $(cat "$work.strace")"
screen | grep -qF "P L O V E N" && fail "the desktop stayed after SIGHUP"

ls "$work"/PLOVJ*.JNL >/dev/null 2>&1 || fail "no journal was left for the next start"
[ -e "$work/NEWS0401.TXT" ] || fail "the capture was deleted by an import not done"
[ "$(tail -c 1 "$work/BAL/NEWS0401.TXT" | od -An -tx1 | tr -d ' ')" = 1a ] ||
    fail "the editorial copy lacks its 0x1A"
[ "$(tail -c 1 "$work/LOGCOMM.BAT" | od -An -tx1 | tr -d ' ')" = 1a ] ||
    fail "LOGCOMM.BAT lacks its 0x1A"
# What the header counts, the independent reader finds whole.
partial=$(dbf "$work/FREEBASE.DAT" 'len(r)')
size=$(stat -c %s "$work/FREEBASE.DAT")
fit=$(/usr/bin/python3 - "$work/FREEBASE.DAT" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(12)
n, hl, rl = struct.unpack("<IHH", b[4:12])
print(hl + n * rl)
PY
)
((size == fit || size == fit + 1)) || fail "FREEBASE: $size bytes for a header that counts $fit"
((partial > 0 && partial < entries)) || fail "FREEBASE holds $partial records: not half-way"

keys "clear" Enter
wait_gone "STATUT=129" || fail "the shell did not clear"
start_program
wait_menu
ls "$work"/PLOVJ*.JNL >/dev/null 2>&1 && fail "the journal outlived the next start"
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = 0 ] || fail "the next start did not roll the import back"
[ -e "$work/BAL/NEWS0401.TXT" ] && fail "the editorial copy of the import not done stayed"
keys Up Up Enter
wait_no_file "$work/NEWS0401.TXT" 600 || fail "the repeated import did not end"
wait_menu
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = $entries ] || fail "the repeat did not import every entry once"
[ "$(grep -c '^Edito ' "$work/BAL/NEWS0401.TXT")" = $entries ] ||
    fail "the editorial copy does not hold each line once"

echo "signals: ok"
exit 0
