#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Another program appends to FREEBASE while the news import writes it:
# python3-dbf, which knows nothing of our locks, reads the header's count
# and writes its record after it. The moment is chosen by the system call
# tracer, never by a delay: the program is held right after its seventh
# write to FREEBASE.DAT (the header's date and counter, four batches of
# records, their count), python3-dbf appends then, and the tracer lets the
# program go on. The import finds the other program's write before its
# next one and is undone around it: FREEBASE holds the other program's
# record alone, the capture and nothing of the import stay, and row 24
# says so. The user's repeat then imports every entry once after it.
#
# Usage: outside_during.sh <plovbase binary> <source dir>. Exit 77 without
# tmux, python3-dbfread or python3-dbf, or where strace may not attach to
# the program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init outside_during "$@"
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }
/usr/bin/python3 -c 'import dbf' 2>/dev/null || { echo "python3-dbf missing: skipped"; exit 77; }
command -v strace >/dev/null 2>&1 || fail "strace is missing"

entries=20000
awk -v n=$entries 'BEGIN { for (i = 1; i <= n; i++) {
    printf "F%07d.ZIP   15/03/94 %d\n               Ligne 1\nEdito %d\n", i, i, i } }' \
    >"$work/NEWS0401.TXT"
cp "$work/NEWS0401.TXT" "$work.capture"
header_count() {
    /usr/bin/python3 -c 'import struct, sys; print(struct.unpack("<I", open(sys.argv[1], "rb").read(8)[4:8])[0])' "$1"
}
# The header counts exactly the records the file holds, and its 0x1A ends it.
whole() {
    /usr/bin/python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
n, hl, rl = struct.unpack("<IHH", b[4:12])
sys.exit(0 if len(b) == hl + n * rl + 1 and b[-1] == 0x1A else 1)
PY
}

start_shell
start_program
wait_menu
shell_pid=$(tm display-message -p -t plov '#{pane_pid}')
pid=$(pgrep -P "$shell_pid" -x plovbase) || fail "the program's process was not found"
# Held for up to a minute after the seventh write; the tracer's leaving
# ends the hold at once.
trace_writes "$pid" "$work/FREEBASE.DAT" delay_exit=60000000:when=7
keys Up Up Enter
# The seventh write is the count of the first four batches: once the
# header counts records, the program is held right after writing it.
for ((i = 0; i < 600; i++)); do
    [ "$(header_count "$work/FREEBASE.DAT")" -gt 0 ] && break
    sleep 0.1
done
landed=$(header_count "$work/FREEBASE.DAT")
((landed > 0 && landed < entries)) || fail "not held after four batches: $landed records"

# The other program: python3-dbf opens only names ending in .dbf.
ln "$work/FREEBASE.DAT" "$work/outside.dbf" || fail "no link for python3-dbf"
/usr/bin/python3 -W ignore - "$work/outside.dbf" <<'PY' || fail "python3-dbf could not append"
import sys, dbf
t = dbf.Table(sys.argv[1], codepage="cp437")
t.open(dbf.READ_WRITE)
t.append({"nom_archiv": "DEHORS.ZIP", "flag_soft": "10000"})
t.close()
PY
rm -f "$work/outside.dbf"
[ "$(header_count "$work/FREEBASE.DAT")" = $((landed + 1)) ] ||
    fail "python3-dbf did not append after our records"
kill -INT $tracer
wait $tracer 2>/dev/null

wait_for "Base modifiée par un autre programme pendant l'opération :" ||
    fail "no notice of the other program's write"
wait_for "importation annulée, fichier conservé" || fail "no notice that the import was undone"
wait_menu
ls "$work"/PLOVJ*.JNL >/dev/null 2>&1 && fail "a journal outlived the undone import"
whole "$work/FREEBASE.DAT" || fail "FREEBASE's count does not match the file"
[ "$(dbf "$work/FREEBASE.DAT" '"|".join(x["NOM_ARCHIV"] for x in r)')" = "DEHORS.ZIP" ] ||
    fail "FREEBASE after the undo: $(dbf "$work/FREEBASE.DAT" 'len(r)') records"
cmp -s "$work/NEWS0401.TXT" "$work.capture" || fail "the capture was not kept as it was"
[ -e "$work/BAL/NEWS0401.TXT" ] && fail "the editorial copy of the undone import stayed"

# The user's repeat (the menu is still on the import): every entry once,
# after the other program's record.
keys Enter
wait_no_file "$work/NEWS0401.TXT" 600 || fail "the repeated import did not end"
wait_menu
whole "$work/FREEBASE.DAT" || fail "FREEBASE's count does not match the file after the repeat"
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = $((entries + 1)) ] ||
    fail "the repeat: $(dbf "$work/FREEBASE.DAT" 'len(r)') records"
[ "$(dbf "$work/FREEBASE.DAT" 'r[0]["NOM_ARCHIV"] + " " + r[1]["NOM_ARCHIV"] + " " + r[-1]["NOM_ARCHIV"]')" = \
    "DEHORS.ZIP F0000001.ZIP F0020000.ZIP" ] || fail "the repeat's order"
[ "$(grep -c '^Edito ' "$work/BAL/NEWS0401.TXT")" = $entries ] ||
    fail "the editorial copy does not hold each line once"

echo "outside_during: ok"
exit 0
