#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Captured text that holds terminal control sequences (clear screen, set the
# window title, a colour change) never reaches the terminal as such: a news
# description, an editorial line and a message body holding them are
# imported and shown, the pane keeps the program's screen, and each ESC byte
# shows as the glyph of 0x1B (←), the BEL byte as that of 0x07 (•).
#
# Usage: hostile.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init hostile "$@"

E=$'\e' B=$'\a'
bad="${E}[2J ${E}]0;piege${B} ${E}[31m"   # what the captures hold
shown="←[2J ←]0;piege• ←[31m"             # what the screen must show
{
    printf '\r\nEdito %s fin\r\n\r\n' "$bad"
    printf 'PIEGE.ZIP      01/04/94 1000\r\n'
    printf '               desc %s fin\r\n' "$bad"
    printf '\032'
} >"$work/NEWS0401.TXT"
{
    printf -- '----------------------------------------\r\n'
    printf 'PIRATE          01 AVR 94 10:00  Lu : Non\r\n'
    printf 'Corps %s fin\r\n' "$bad"
    printf -- '----------------------------------------\r\n\032'
} >"$work/BAL0401.TXT"

start_shell "TERM=xterm-256color"
start_program
title_before=$(tm display-message -p -t plov '#{pane_title}')

# intact: the title row and the menu are still drawn, the title unchanged.
intact() {
    expect_row 0 "P L O V E N - B A S E   Utilitaire de Gestion"
    expect_at 3 3 "╓───────────────────────────╖"
    expect_at 14 3 "║   Quitter PLOVEN-BASE     ║"
    [ "$(tm display-message -p -t plov '#{pane_title}')" = "$title_before" ] ||
        fail "the window title was changed: $(tm display-message -p -t plov '#{pane_title}')"
}

keys Up Up Enter
wait_file "$work/BAL/00000001.BAL" || fail "the mailbox file was not imported"
wait_menu
intact

# The news list: the description line in the detail pane.
keys Down Down Enter
wait_row 3 "┌─→│  PIEGE   .ZIP│" || fail "no news list"
expect_at 16 37 "desc $shown fin"
intact
# F2: the only editorial copy, shown at once.
keys F2
wait_row 24 "<Esc> Retour Liste Edito" || fail "no editorial viewer"
expect_at 8 1 "Edito $shown fin"
expect_row 0 "P L O V E N - B A S E"
keys Escape
wait_row 24 "<Esc> Menu" || fail "back to the news list"
keys Escape
wait_menu

# The mailbox: the message body in the viewer.
keys Down Down Down Enter
wait_row 6 "│   PIRATE     01/04/94 10:00 │" || fail "no mailbox list"
keys Enter
wait_row 4 "Msg de PIRATE     le 01/04/94 à 10:00" || fail "no message viewer"
expect_at 8 36 "Corps ←[2J ←]0;piege• ←[31m fin"
intact

# None of the sequences went out as bytes. The glyphs first: the pipe of the
# pane's output may lag, and once they are in the file so is the frame that
# would have held the sequences.
sent "←[2J ←]0;piege• ←[31m" || fail "the glyphs were not sent"
for seq in "${E}[2J fin" "${E}]0;piege" "${E}[31m fin" "piege${B}"; do
    grep -qaF -- "$seq" "$work.out" && fail "a control sequence reached the terminal: $(printf %q "$seq")"
done

keys Escape
wait_menu
keys Escape
wait_lit 14 "║" "Quitter PLOVEN-BASE" || fail "Esc did not go to the quit item"
keys Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end well"
# Without a launch the shell's own screen is given back.
expect_row 0 "SHELL-PRET"
screen | grep -qF "P L O V E N" && fail "the desktop stayed"

echo "hostile: ok"
exit 0
