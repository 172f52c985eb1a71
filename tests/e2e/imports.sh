#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The imports on a real terminal, with captures as Unix makes them: the
# sample captures with LF line ends give the records and the bytes in BAL
# that the same captures with CR LF give; news0315.txt beside NEWS0315.TXT
# is kept unread with its notice; the percent of a long import moves on the
# terminal, not only in the screen model.
#
# Usage: imports.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init imports "$@"
src=${src:-$(cd "$here/../.." && pwd)}
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }

mkdir "$work/crlf" "$work/lf" "$work/long"
for f in NEWS0315.TXT NEWS0322.TXT BAL0316.TXT; do
    cp "$src/examples/$f" "$work/crlf/"
    tr -d '\r' <"$src/examples/$f" >"$work/lf/$f"
    cmp -s "$work/crlf/$f" "$work/lf/$f" && fail "$f has no CR LF to take away"
done
printf 'ARJ241.EXE     14/03/94 220000\n' >"$work/lf/news0315.txt"
# 100,000 entries of three lines each, LF ends.
awk 'BEGIN { for (i = 1; i <= 100000; i++) {
    printf "F%07d.ZIP   15/03/94 %d\n               Ligne 1\n               Ligne 2\n", i, i } }' \
    >"$work/long/NEWS0401.TXT"

start_shell

# import_in <dir> <file the import ends by deleting>: the program started
# in <dir>, the import item, the way out.
import_in() {
    keys "cd '$work/$1'" Enter
    start_program
    wait_menu
    keys Up Up Enter
    wait_no_file "$work/$1/$2" 600 || fail "$1: the import did not end"
    wait_menu
    keys Escape
    wait_lit 14 "║" "Quitter PLOVEN-BASE" || fail "$1: Esc did not go to the quit item"
    keys Enter
    wait_for "Appuyez sur une touche..." || fail "$1: no exit screen"
    keys x
    wait_for "STATUT=0" || fail "$1: the program did not end with status 0"
    keys "clear" Enter
    wait_gone "STATUT=0" || fail "$1: the shell did not clear"
}

# ---- CR LF and LF: the same records, the same bytes -------------------------
import_in crlf BAL0316.TXT
: >"$work.out"
import_in lf BAL0316.TXT
for d in crlf lf; do
    for f in NEWS0315.TXT NEWS0322.TXT BAL0316.TXT; do
        [ -e "$work/$d/$f" ] && fail "$d: $f was not deleted after its import"
    done
done
[ -e "$work/lf/news0315.txt" ] || fail "the twin news0315.txt was deleted"
sent "Fichier en double ignoré : news0315.txt..." || fail "no notice of the twin"
diff -r "$work/crlf/BAL" "$work/lf/BAL" >/dev/null || fail "BAL differs: $(diff -rq "$work/crlf/BAL" "$work/lf/BAL")"
[ "$(ls "$work/lf/BAL" | wc -l)" -eq 5 ] || fail "BAL holds $(ls "$work/lf/BAL")"
for t in FREEBASE BALBASE; do
    a=$(dbf "$work/crlf/$t.DAT" '[dict(x) for x in r]')
    b=$(dbf "$work/lf/$t.DAT" '[dict(x) for x in r]')
    [ "$a" = "$b" ] || fail "$t differs: $a / $b"
    [ "$(dbf "$work/lf/$t.DAT" 'len(r)')" -gt 0 ] || fail "$t is empty"
done

# ---- a long import: the percent moves on the terminal -----------------------
: >"$work.out"
import_in long NEWS0401.TXT
# From 9% to 10% every cell of the field changes, so the frame that shows it
# carries the whole text; a percent that stayed at 0% never sends it.
sent "10%" || fail "the percent never reached 10% on the terminal"
[ "$(dbf "$work/long/FREEBASE.DAT" 'len(r)')" = 100000 ] || fail "not every entry was imported"

echo "imports: ok"
exit 0
