#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# On a real terminal: the message viewer's last line and its line count,
# printing through a spooler that refuses its first job (Del, "+" and Esc
# as the window's key, the reason on the notice row while it waits, the
# job in UTF-8), the message of a failed line of LOGCOMM.BAT kept until a
# key, the record form's date cases and the download question's count.
#
# Usage: printer_and_forms.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init printer_and_forms "$@"
src=${src:-$(cd "$here/../.." && pwd)}
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }

# A mailbox capture of three messages; the second has 14 lines of 62
# characters, each two rows in the 40-column viewer, then its signature.
sep=$(printf -- '-%.0s' {1..79})
long="Ligne_\202crite_tr\212s_longue$(printf '.%.0s' {1..37})"  # 62 bytes, no blank
{
    printf 'PLOVEN - Votre Boite aux Lettres\r\n\r\n%s\r\n' "$sep"
    printf 'ALICE           01 DEC 94 10:00  Lu : Non\r\nBonjour.\r\n%s\r\n' "$sep"
    printf 'LONGUE          02 DEC 94 11:00  Lu : Non\r\n'
    for i in $(seq 14); do printf "$long\r\n"; done
    printf 'SIGNATURE\r\n%s\r\n' "$sep"
    printf 'CHARLES         03 DEC 94 12:00  Lu : Non\r\nAu revoir.\r\n%s\r\n' "$sep"
    printf '\r\nFin de la liste des messages.\r\n\032'
} >"$work/BAL1201.TXT"
cp "$src"/examples/NEWS0315.TXT "$work"/

# A spooler that refuses a job while $work/pause exists (and says why),
# and keeps every job it takes.
mkdir "$work/bin"
cat >"$work/bin/lp" <<EOF
#!/bin/sh
if [ -e '$work/pause' ]; then rm -f '$work/pause'; echo 'lp: imprimante en pause' >&2; exit 1; fi
cat >> '$work/jobs'
EOF
chmod +x "$work/bin/lp"
start_shell "PATH='$work/bin:/usr/bin:/bin'"
start_program

wait_menu
keys Up Up Enter  # import
wait_file "$work/BAL/00000003.BAL" || fail "the mailbox was not imported"
wait_menu

# ---- the viewer: every line reachable, the count at 79 columns --------------
keys Up Up Up Enter
wait_row 20 "3 Messages en BAL" || fail "the mailbox"
keys Down Enter
wait_row 4 "Msg de LONGUE     le 02/12/94 à 11:00" || fail "the viewer"
expect_at 5 37 "Msg lu 0 fois     (16 Lignes)"
keys NPage NPage NPage
wait_row 18 "║SIGNATURE" || fail "the last line cannot be scrolled into view"
expect_at 5 55 "(16 Lignes)"

# ---- printing: the printer window's key is the window's ----------------------
viewer_status="<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"
jobs() { grep -c "Message de: LONGUE" "$work/jobs" 2>/dev/null; }
for k in DC + Escape; do
    : >"$work/pause"
    keys F2
    wait_row 12 "IMPRIMANTE NON PRETE !" || fail "$k: no printer window"
    # Why, on the notice row while the window waits for its key.
    wait_row 24 "impression refusée : lp: imprimante en pause" || fail "$k: no reason in view"
    [[ $(row 14) != *"imprimante en pause"* ]] || fail "$k: the reason written under the window"
    before=$(jobs)
    keys "$k"
    wait_gone "IMPRIMANTE NON PRETE !" || fail "$k: the window stayed"
    # The viewer's status comes back with the viewer.
    status_is "$viewer_status"
    expect_at 4 37 "Msg de LONGUE "
    if [ "$k" = Escape ]; then
        wait_idle || fail "Esc: the program did not come back to its keys"
        [ "$(jobs)" = "$before" ] || fail "Esc: the printout was sent all the same"
    else
        for ((i = 0; i < patience; i++)); do [ "$(jobs)" = $((before + 1)) ] && break; sleep 0.1; done
        [ "$(jobs)" = $((before + 1)) ] || fail "$k: the retry did not print once"
    fi
done
[ "$(dbf "$work/BALBASE.DAT" 'len(r)')" = 3 ] || fail "a message went with the printer window"
[ -e "$work/BAL/00000002.BAL" ] || fail "the message file went with the printer window"
# The job in UTF-8, accents as characters, CR LF kept.
grep -qF "Ligne_écrite_très_longue" "$work/jobs" || fail "the printout is not UTF-8"
grep -q $'^SIGNATURE\r$' "$work/jobs" || fail "the printout lost its CR LF"
keys Escape
wait_menu

# ---- LOGCOMM.BAT: a failed line stays readable -------------------------------
keys Down Down Enter  # item 6: the default batch names XKTPRO, which is not here
wait_for "Appuyez sur une touche..." || fail "no pause after the failed line"
wait_for "XKTPRO" || fail "the shell's message is not shown"
wait_for "Programme introuvable : XKTPRO" || fail "the missing program is not named in French"
wait_for "Modifiez " || fail "the batch file to edit is not named"
keys x
wait_menu

# ---- the record form's dates -------------------------------------------------
keys Enter  # news list (the menu position went with the launch)
wait_for "PKZ204G" || fail "the news list"
keys t
wait_menu
form_status="<Esc> Quitter │ [F10] Enregistrement │ <↓↑> │"
soft_status="<Esc> Menu │ <Enter> │ <Space> │ <Del> │ <T/A/L> │ [F2] │"
keys Down Enter
status_is "$soft_status"
wait_lit 5 "│" "ARJ241A" || fail "the software list does not open on ARJ241A"
keys Enter  # ARJ241A.EXE, dated 28/02/94
status_is "$form_status"
expect_row 7 "Date: 28/02/94"
keys Enter Enter Enter Enter
type_text "310294"
keys F10
wait_row 24 "Date invalide : 31/02/94..." || fail "F10 on 31/02/94: no reason given"
status_is "$form_status"  # still in the form, the cursor on the date
type_text "010394"
keys F10
status_is "$soft_status"
[ "$(dbf "$work/SOFTBASE.DAT" '[str(x["DATE_ARC"]) for x in r if x["NOM_ARCHIV"] == "ARJ241A.EXE"][0]')" = 1994-03-01 ] ||
    fail "the mended date was not saved"

# A stored date of 2000 shows with two digits and can be left as it is.
keys Escape
wait_menu
/usr/bin/python3 - "$work/SOFTBASE.DAT" <<'PY' || fail "cannot set the date"
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
off = t.header.headerlen + 1 + sum(f.length for f in t.fields[:[f.name for f in t.fields].index("DATE_ARC")])
recs = list(dbfread.DBF(sys.argv[1], encoding="cp437"))
n = [r["NOM_ARCHIV"] for r in recs].index("ARJ241A.EXE")
with open(sys.argv[1], "r+b") as f:
    f.seek(off + n * t.header.recordlen)
    f.write(b"20000229")
PY
keys Enter
status_is "$soft_status"
wait_lit 5 "│" "ARJ241A" || fail "the software list does not open on ARJ241A"
keys Enter
status_is "$form_status"
expect_row 7 "Date: 29/02/00"
keys Enter Enter Enter Enter Enter  # through the date to the size
type_text "77"
keys F10
status_is "$soft_status"
got=$(dbf "$work/SOFTBASE.DAT" '[(str(x["DATE_ARC"]), x["TAILLE_ARC"]) for x in r if x["NOM_ARCHIV"] == "ARJ241A.EXE"][0]')
[ "$got" = "('2000-02-29', 77)" ] || fail "29/02/00 left as it was: $got"

# ---- the download question counts what it writes -----------------------------
keys Space
wait_idle || fail "Space: the program did not come back to its keys"
keys DC Escape  # marked, then deleted in the same visit
wait_row 12 "0 Fichiers ont été Marqués." || fail "the question counted the deleted record"
keys n
wait_menu
[ -e "$work/DOWNLOAD.LST" ] && fail "a download list after the answer no"

keys Escape Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end cleanly"
echo "printer_and_forms: ok"
