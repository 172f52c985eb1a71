#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop on a real terminal: the program started from a shell in an
# 80 x 25 tmux pane draws its title, menu and status rows; Esc moves the
# highlight to the quit item (Enter then shows the exit screen, not the news
# list); a key after that gives the shell its own screen back. After the
# launch item has run LOGCOMM.BAT, quitting leaves a cleared screen instead.
#
# Usage: desktop.sh <plovbase binary> <source dir>. Exit 77 when tmux is
# missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init desktop "$@"

# What the shell shows before the program: it must be gone while the
# desktop is up and back after it.
marker="SHELL-PRET"
start_shell
start_program
# The row of the pane taken last ($s).
taken() { sed -n "$(($1 + 1))p" <<<"$s"; }
# check <condition> <message>: in a settling round only says whether it holds.
check() { eval "$1" && return 0; [ -n "${quiet:-}" ] && return 1; fail "$2"; }
# The pane once a frame has reached it whole (it may arrive in pieces):
# until every check of $1 holds, then the checks once more with their
# messages.
settled() {
    local i
    for ((i = 0; i < patience; i++)); do
        s=$(screen)
        quiet=1 "$1" && return 0
        sleep 0.1
    done
    s=$(screen)
    "$1"
}
desktop_rows() {
    check '[[ $(taken 0) == *"P L O V E N - B A S E   Utilitaire de Gestion"*"Version 0.5"* ]]' \
        "title row: $(taken 0)" &&
        check '[[ $(taken 4) == *"Liste des nouveautées"* ]]' "item 1: $(taken 4)" &&
        check '[[ $(taken 8) == *"Boite aux Lettres (B.A.L)"* ]]' "item 4: $(taken 8)" &&
        check '[[ $(taken 14) == *"Quitter PLOVEN-BASE"* ]]' "item 8: $(taken 14)" &&
        check '[[ $(taken 7) == *"╟───────────────────────────╢"* ]]' "separator: $(taken 7)" &&
        check '[[ $(taken 24) =~ ^│\ [0-9]{2}/[0-9]{2}/[0-9]{2}\ │\ [0-9]{2}:[0-9]{2}\ │\ \[F2\]\ │.*│\ \[F1\]:AIDE\ │$ ]]' \
            "status row: $(taken 24)" &&
        check '[[ $(taken 20) == *"Pseudo : VUD"* ]]' "about box: $(taken 20)"
}
settled desktop_rows
grep -qF "$marker" <<<"$s" && fail "the shell's screen shows through the desktop"
[ -f "$work/SOFTBASE.DAT" ] || fail "the tables were not created"

# Esc: the highlight goes to the quit item (lit: a colour change between
# the window's left side and the item's text).
wait_lit 4 "║" "Liste des" || fail "item 1 not highlighted at start"
lit 14 "║" "Quitter" && fail "item 8 highlighted at start"
keys Escape
wait_lit 14 "║" "Quitter" || fail "Esc did not move the highlight to Quitter"
lit 4 "║" "Liste des" && fail "item 1 still highlighted after Esc"
keys Enter
wait_for "Appuyez sur une touche..." || fail "Enter after Esc did not show the exit screen"
exit_rows() {
    check '[[ $(taken 6) == *"╔══════"* ]]' "exit screen logo: $(taken 6)" &&
        check '[[ $(taken 17) == *"╚══════"* ]]' "exit screen frame: $(taken 17)"
}
settled exit_rows

# A key: back to the shell, whose screen is there again.
keys x
wait_for "STATUT=0" || fail "the program did not end with status 0"
s=$(screen)
grep -qF "$marker" <<<"$s" || fail "the shell's screen did not come back"
grep -qF "STATUT=0" <<<"$s" || fail "exit status: $(grep STATUT <<<"$s")"
grep -qF "Appuyez sur une touche" <<<"$s" && fail "the exit screen stayed"
grep -qF "P L O V E N" <<<"$s" && fail "the desktop stayed"

# The launch item: the batch file runs with the terminal given to it, the
# desktop comes back, and quitting then leaves a cleared screen.
tm kill-session -t plov
rm -rf "$work"/*
printf '@ECHO OFF\r\necho lance > LANCE.TXT\r\n' >"$work/LOGCOMM.BAT"
start_shell
start_program
wait_for "Quitter PLOVEN-BASE" || fail "no desktop"
keys Down Down Down Down Down Enter
wait_file "$work/LANCE.TXT" || fail "LOGCOMM.BAT did not run"
wait_for "Quitter PLOVEN-BASE" || fail "no desktop after the launch"
# The launch item was highlighted before: item 1 lit is the desktop drawn anew.
wait_lit 4 "║" "Liste des" || fail "the menu did not open on item 1 after the launch"
keys Escape
wait_lit 14 "║" "Quitter" || fail "Esc did not move the highlight to Quitter after the launch"
keys Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen after the launch"
keys x
wait_for "STATUT=0" || fail "the program did not end with status 0 after the launch"
s=$(screen)
[[ $(taken 0) == "STATUT=0" ]] || fail "not a cleared screen: $(taken 0)"
grep -qF "$marker" <<<"$s" && fail "the shell's screen came back after the launch"

echo "desktop: ok"
exit 0
