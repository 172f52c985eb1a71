#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Another program edits the catalogue while the software list holds it open,
# as our users' own tools do (here python3-dbf, which knows nothing of our
# locks, counter or index files):
#  1. it rewrites one record's archive name in place; after Esc, a quit and
#     a new start, the list in archive order shows all nine records, the
#     renamed one where its new name puts it;
#  2. it appends two records; Del on one of ours then Esc packs the table:
#     ten records are left, the two it added among them;
#  3. it rewrites one record's archive name in place after Esc, while the
#     list asks about its marks; N, a quit and a new start: the list shows
#     all ten records in archive order, and Down and Ctrl-PgDn move.
#
# Usage: outside.sh <plovbase binary> <source dir>. Exit 77 without tmux,
# python3-dbfread or python3-dbf.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init outside "$@"
src=${src:-$(cd "$here/../.." && pwd)}
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }
/usr/bin/python3 -c 'import dbf' 2>/dev/null || { echo "python3-dbf missing: skipped"; exit 77; }

# The other program: python3-dbf on SOFTBASE.DAT, a statement on table t.
# It opens only names ending in .dbf: a second link to the same file.
other() {
    ln "$work/SOFTBASE.DAT" "$work/outside.dbf" || fail "no link for python3-dbf"
    /usr/bin/python3 -W ignore - "$work/outside.dbf" "$1" <<'PY' || fail "python3-dbf: $1"
import sys, dbf
t = dbf.Table(sys.argv[1], codepage="cp437")
t.open(dbf.READ_WRITE)
exec(sys.argv[2])
t.close()
PY
    rm -f "$work/outside.dbf"
}
soft_status="<Esc> Menu │ <Enter> │ <Space> │ <Del> │ <T/A/L> │ [F2] │"
notice="Base modifiée par un autre programme..."
archives() { dbf "$work/SOFTBASE.DAT" '" ".join(x["NOM_ARCHIV"] for x in r)'; }
quit_program() {
    keys Escape
    wait_lit 14 "║" "Quitter PLOVEN-BASE" || fail "Esc did not go to the quit item"
    keys Enter
    wait_for "Appuyez sur une touche..." || fail "no exit screen"
    keys x
    wait_for "STATUT=0" || fail "the program did not end with status 0"
    tm send-keys -t plov "clear" Enter
    wait_gone "STATUT=0" || fail "the shell did not clear"
}

# Nine records in the catalogue: the sample news, imported and moved.
cp "$src"/examples/NEWS0315.TXT "$src"/examples/NEWS0322.TXT "$work"/
start_shell
start_program
wait_menu
keys Up Up Enter
wait_no_file "$work/NEWS0322.TXT" || fail "the news were not imported"
wait_menu
keys Down Down Enter
status_is "<Esc> Menu │ <↓↑> │ <PgUp/PgDn> │ <Space> │ <Enter> │ [F2] │ <T> │"
keys t
wait_menu
[ "$(dbf "$work/SOFTBASE.DAT" 'len(r)')" = 9 ] || fail "the move: $(archives)"
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = 0 ] || fail "the news table was not emptied"

# ---- 1. a name rewritten in place while the list is open ----------------------
keys Down Enter
status_is "$soft_status"
expect_at 5 46 "ARJ241A.EXE"
other 'r = t[4]
with r:
    r.nom_archiv = "AAAA.ZIP"'
keys Escape
wait_row 24 "$notice" || fail "no notice of the other program's change"
keys x
wait_menu
quit_program
start_program
wait_menu
keys Down Enter
status_is "$soft_status"
expect_at 5 46 "AAAA.ZIP    "
expect_at 6 46 "ARJ241A.EXE"
expect_at 13 46 "VIRSCAN.ZIP"
keys Down
wait_lit 6 "│" "ARJ241A" || fail "Down does not move to the second of nine"
keys C-PgDn
wait_lit 13 "│" "VIRSCAN" || fail "Ctrl-PgDn does not reach the last of nine"

# ---- 2. records appended while the list is open, then Del and Esc ---------------
keys C-PgUp
wait_lit 5 "│" "AAAA" || fail "Ctrl-PgUp does not come back to the first"
other 't.append({"nom_archiv": "ZZZ1.ZIP", "nom_soft": "Dehors 1", "flag_soft": "10000"})
t.append({"nom_archiv": "ZZZ2.ZIP", "nom_soft": "Dehors 2", "flag_soft": "10000"})'
[ "$(dbf "$work/SOFTBASE.DAT" 'len(r)')" = 11 ] || fail "the other program's append"
keys Down DC
wait_row 24 "$notice" || fail "no notice before the deletion"
keys x
status_is "$soft_status"
keys Escape
wait_menu
[ "$(archives)" = "PKZ204G.EXE LHA213.EXE NCDTREE.ZIP AAAA.ZIP ECHECS.ZIP FACTURE2.ZIP QEDIT30.ZIP VIRSCAN.ZIP ZZZ1.ZIP ZZZ2.ZIP" ] ||
    fail "after the pack: $(archives)"
quit_program
start_program
wait_menu
keys Down Enter
status_is "$soft_status"
expect_at 13 46 "ZZZ1.ZIP    "
expect_at 14 46 "ZZZ2.ZIP    "

# ---- 3. a name rewritten after the list's last look at the table ---------------
# Esc looks at the table before it leaves; the question on the marks then
# waits, the table still open. What the other program writes meanwhile is
# seen by no check before the close: only the indexes' tie, which records
# the table as they last saw it, tells the next start to rebuild them.
expect_at 5 75 " "
keys Space
expect_at 5 75 "√"
keys Escape
wait_for "Voulez vous générer un Fichier DOWNLOAD ?" || fail "no question on the marks"
other 'r = t[6]
with r:
    r.nom_archiv = "BBBB.ZIP"'
[ "$(archives)" = "PKZ204G.EXE LHA213.EXE NCDTREE.ZIP AAAA.ZIP ECHECS.ZIP FACTURE2.ZIP BBBB.ZIP VIRSCAN.ZIP ZZZ1.ZIP ZZZ2.ZIP" ] ||
    fail "the other program's rewrite: $(archives)"
keys n
wait_menu
[ -e "$work/DOWNLOAD.LST" ] && fail "DOWNLOAD.LST written after N"
quit_program
start_program
wait_menu
keys Down Enter
status_is "$soft_status"
r=5
for name in AAAA.ZIP BBBB.ZIP ECHECS.ZIP FACTURE2.ZIP LHA213.EXE NCDTREE.ZIP PKZ204G.EXE \
    VIRSCAN.ZIP ZZZ1.ZIP ZZZ2.ZIP; do
    expect_at $r 46 "$(printf '%-12s' "$name")"
    r=$((r + 1))
done
wait_lit 5 "│" "AAAA" || fail "the list does not open on the first archive"
keys Down
wait_lit 6 "│" "BBBB" || fail "Down does not move to the second of ten"
keys C-PgDn
wait_lit 14 "│" "ZZZ2" || fail "Ctrl-PgDn does not reach the last of ten"

echo "outside: ok"
exit 0
