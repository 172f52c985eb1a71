#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program on terminals other than a plain 80 x 25 UTF-8 colour pane: a
# pane resized below 80 x 24 shows the notice and drops keys, a larger one
# shows the screen centred, back at 80 x 25 it is at the top left again; 80 x
# 24 shows all but the title row and works; under the notice Esc and Ctrl-C
# leave with the shell's screen back; the start-up lines of a first run leave
# the shell's screen as it was; the exact PC palette, monochrome under
# NO_COLOR, and the terminal's line-drawing set on a locale without the box
# characters; the Linux console, which has no alternate screen, is left
# cleared; killed with SIGTERM, the program gives the shell its screen and
# its tty modes back; Esc then Down sent in one write are both keys, and
# the hidden cursor stands on the highlighted item.
#
# Usage: terminal.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init terminal "$@"

start_shell
# resize_to <cols> <rows>: the pane resized, and its tty holding the new size
# before anything goes on (tmux may apply it a moment later: a program
# started in between would see the size change under it).
resize_to() {
    local i tty
    tm resize-window -t plov -x "$1" -y "$2"
    tty=$(tm display-message -p -t plov '#{pane_tty}')
    for ((i = 0; i < patience; i++)); do
        [ "$(stty size <"$tty" 2>/dev/null)" = "$2 $1" ] && return 0
        sleep 0.05
    done
    fail "the pane did not take the size $1 x $2"
}
# run_with <env settings>: starts the program. The pipe of the pane's output
# may lag behind the pane (a busy machine), so the run's output is found by a
# marker the shell prints just before it, not by the file's size at the start:
# that size could still lack the previous run's last frames.
runs=0
run_with() {
    runs=$((runs + 1))
    # Quotes in the middle: only the printed marker, not the typed line, matches.
    tm send-keys -t plov "echo DEBUT-\"\"$runs; env $* '$bin'; echo STATUT=\$?" Enter
    wait_for "Auteur : Marc Delorme" || fail "the program did not start ($*)"
}
# The run's output so far, from its marker on (empty while the marker has not
# reached the file).
output() {
    local at
    at=$(grep -aboF -- "DEBUT-$runs" "$work.out" 2>/dev/null | head -n 1)
    [ -n "$at" ] && tail -c +"$((${at%%:*} + 1))" "$work.out"
}
# output_has <grep -E pattern>: the run's output holds it, polled for a moment
# as the pipe may lag. A check that the output lacks something comes after one
# of these, so that what it looks through has reached the file.
output_has() {
    local i
    for ((i = 0; i < patience; i++)); do
        output | grep -qaE -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
# Up from the first item is the quit item; no highlight needs to be seen.
quit() {
    keys Up Enter
    wait_for "Appuyez sur une touche..." || fail "no exit screen"
    keys x
    wait_for "STATUT=0" || fail "the program did not end well"
    tm send-keys -t plov "clear" Enter
    wait_gone "STATUT=0" || fail "the shell did not clear"
}

# ---- resizing -----------------------------------------------------------------
run_with
resize_to 70 20
wait_for "Agrandissez le terminal à 80 x 24 au moins" || fail "no notice on a small pane"
wait_for "Echap ou Ctrl-C pour quitter" || fail "the notice does not say how to leave"
screen | grep -qF "P L O V E N" && fail "the desktop shows on a small pane"
keys Down  # dropped: nothing can be seen to act on
wait_keys_read || fail "the key typed under the notice was not read"
resize_to 100 30
wait_row 2 "P L O V E N" || fail "no redraw on a larger pane"
expect_at 2 10 "   P L O V E N - B A S E   Utilitaire de Gestion"
expect_at 26 10 "│ "
expect_at 26 89 "│"
wait_lit 6 "║" "Liste des nouveautées" || fail "the key typed under the notice was not dropped"
resize_to 80 25
wait_row 0 "   P L O V E N - B A S E" || fail "no redraw at 80 x 25"
expect_at 0 0 "   P L O V E N - B A S E"
expect_at 24 0 "│ "
quit

# ---- the exact PC palette: brown is #AA5500 ----------------------------------
run_with PLOVBASE_COLOURS=exact
keys F1
wait_for "Le menu général vous permet" || fail "no help window"
output_has $'48;2;170;85;0' || fail "the help window's brown is not the PC's"
output | grep -qaE $'\e\\[([0-9;]*;)?4[0-7](;[0-9;]*)?m' && fail "an ANSI background in exact mode"
keys x
wait_gone "Le menu général vous permet" || fail "the help did not close"
quit

# ---- Esc then Down in one read; the hidden cursor on the highlight ---------
# tmux sends the two keys in one write, as typing fast over a slow link
# does: Esc goes to the quit item, then Down wraps round to the first (an
# Esc lost would leave the third). The terminal's cursor stays hidden at
# the start of the highlighted item, where a screen reader looks.
cursor_at() {  # cursor_at <row> <col>: the pane's hidden cursor there, polled
    local i
    for ((i = 0; i < patience; i++)); do
        [ "$(tm display-message -p -t plov '#{cursor_y} #{cursor_x} #{cursor_flag}')" = "$1 $2 0" ] &&
            return 0
        sleep 0.1
    done
    return 1
}
run_with
wait_menu
cursor_at 4 4 || fail "the hidden cursor is not on the first item"
keys Down
cursor_at 5 4 || fail "the hidden cursor did not follow Down"
keys Escape Down
cursor_at 4 4 || fail "Esc then Down in one read did not end on the first item"
wait_lit 4 "║" "Liste des nouveautées" || fail "the first item is not highlighted"
keys Escape
cursor_at 14 4 || fail "Esc alone did not go to the quit item"
keys Down
cursor_at 4 4 || fail "Down from the quit item did not wrap round"
quit

# ---- NO_COLOR: no colour at all ------------------------------------------------
run_with NO_COLOR=1
# The highlight still stands out from the other items.
wait_lit 4 "║" "Liste des nouveautées" || fail "no highlight under NO_COLOR"
lit 5 "║" "Liste totale" && fail "an item that is not highlighted looks highlighted"
keys F1
wait_for "Le menu général vous permet" || fail "no help window"
keys x
wait_gone "Le menu général vous permet" || fail "the help did not close"
output_has $'\e\\[([0-9;]*;)?7(;[0-9;]*)?m' || fail "no reverse video under NO_COLOR"
output_has "Le menu g.n.ral vous permet" || fail "the help window was not sent"
output | grep -qaE $'\e\\[([0-9;]*;)?(3[0-9]|4[0-9]|9[0-7]|10[0-7])(;[0-9;]*)?m' &&
    fail "colour sequences under NO_COLOR"
quit

# ---- 80 x 24: rows 1 to 24, everything working ---------------------------------
resize_to 80 24
run_with
expect_at 2 0 "░░░╓───────────────────────────╖░░░"
expect_at 3 0 "░░░║   Liste des nouveautées   ║░░░"
expect_at 23 0 "│ "
screen | grep -qF "P L O V E N" && fail "the title row shows on 24 rows"
keys Down
wait_lit 4 "║" "Liste totale de logiciels" || fail "Down did not move the highlight on 24 rows"
keys Up
wait_lit 3 "║" "Liste des nouveautées" || fail "Up did not move the highlight on 24 rows"
quit
resize_to 80 25

# ---- below 24 rows: Esc or Ctrl-C leave, the shell's screen comes back -----------
# pane_is <file>: the pane holds the lines of the file, then the command line
# and the program's status.
for key in Escape C-c; do
    # Quotes in the middle: only the output, not the typed line, matches.
    tm send-keys -t plov "clear; seq 1 5; echo AVANT-\"\"$key" Enter
    wait_for "AVANT-$key" || fail "the shell did not answer"
    screen | sed '/^$/d' >"$work.before"
    resize_to 80 23
    tm send-keys -t plov "'$bin'; echo STATUT=\$?" Enter
    wait_for "Echap ou Ctrl-C pour quitter" || fail "no notice at 80 x 23"
    keys "$key"
    wait_for "STATUT=0" || fail "$key did not leave from the notice"
    screen | sed '/^$/d' | head -n "$(wc -l <"$work.before")" >"$work.after"
    head -n -1 "$work.before" | cmp -s - <(head -n -1 "$work.after") ||
        fail "$key: the shell's screen did not come back: $(diff "$work.before" "$work.after")"
    screen | grep -qF "Appuyez sur une touche" && fail "$key: an exit screen under the notice"
    resize_to 80 25
done

# ---- start-up lines: the shell's screen comes back exactly ------------------------
# In an empty directory every table is created, each with its line; on a
# nearly full shell screen they would have scrolled its first lines away (the
# shell's own two lines after the command still fit).
mkdir "$work/vide"
tm send-keys -t plov "cd vide; clear; seq 1 20; echo PL\"\"EIN" Enter
wait_for "PLEIN" || fail "the shell did not answer"
screen >"$work.before"
tm send-keys -t plov "'$bin'; echo STATUT=\$?" Enter
wait_for "Auteur : Marc Delorme" || fail "the program did not start in an empty directory"
[ -e "$work/vide/FREEBASE.DAT" ] || fail "no table was created"
sent "Structure FREEBASE" || fail "no start-up line was written"
keys Up Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end well"
screen >"$work.after"
# The rows above the command line, the first ones included, as they were.
head -n 21 "$work.before" | cmp -s - <(head -n 21 "$work.after") ||
    fail "start-up lines scrolled the shell's screen: $(diff "$work.before" "$work.after")"
tm send-keys -t plov "cd ..; clear" Enter
wait_gone "PLEIN" || fail "the shell did not clear"

# ---- a locale without the box characters: the line-drawing set -----------------
# The pane keeps such cells as the set's letters, marked: capture-pane shows
# the letters, and with -e puts SO before them and SI after (colour changes
# may come between).
lines_as_kept=1
run_with LC_ALL=C
# The desktop's shade is the set's checkerboard.
q27=qqqqqqqqqqqqqqqqqqqqqqqqqqq
expect_at 3 0 "aaal${q27}kaaa"
expect_at 4 0 "aaax   Liste des nouveautees   xaaa"
expect_at 7 3 "t${q27}u"
# In the set: an SO before them and no SI since (the rows above are all shade).
upto=$(tm capture-pane -p -e -t plov | sed -n 1,4p | sed 's/\x1b\[[0-9;]*m//g' | tr -d '\n')
upto=${upto%%"aaal${q27}kaaa"*}
[[ $upto == *$'\016'* && ${upto##*$'\016'} != *$'\017'* ]] ||
    fail "the frame and the shade are not in the line-drawing set"
row_e 4 | grep -qaF $'\017   Liste des nouveautees' ||
    fail "the text between the frame's sides is in the line-drawing set"
quit
lines_as_kept=

# ---- the Linux console: no alternate screen, cleared on the way out ---------------
tm send-keys -t plov "echo AVANT-\"\"LINUX" Enter
wait_for "AVANT-LINUX" || fail "the shell did not answer"
run_with TERM=linux
output_has "Auteur : Marc Delorme" || fail "the desktop was not sent on the Linux console"
output | grep -qaF $'\e[?1049h' && fail "the alternate screen was used on the Linux console"
quit_linux() {
    keys Up Enter
    wait_for "Appuyez sur une touche..." || fail "no exit screen"
    keys x
    wait_for "STATUT=0" || fail "the program did not end well"
}
quit_linux
[[ $(row 0) == "STATUT=0" ]] || fail "the screen was not cleared on the Linux console: $(row 0)"
screen | grep -qF "AVANT-LINUX" && fail "the shell's old lines came back on the Linux console"
tm send-keys -t plov "clear" Enter
wait_gone "STATUT=0" || fail "the shell did not clear"

# ---- killed: the shell gets its screen and its tty modes back -------------------
tm send-keys -t plov "stty -g > '$work/stty.avant'; echo AVANT-LE-SIGNAL" Enter
wait_for "AVANT-LE-SIGNAL" || fail "the shell did not answer"
run_with
shell_pid=$(tm display-message -p -t plov '#{pane_pid}')
pid=$(pgrep -P "$shell_pid" -x plovbase) || fail "the program's process was not found"
kill -TERM "$pid"
wait_for "STATUT=143" || fail "the program did not die of SIGTERM"
screen | grep -qF "AVANT-LE-SIGNAL" || fail "the shell's screen did not come back"
screen | grep -qF "P L O V E N" && fail "the desktop stayed after SIGTERM"
tm send-keys -t plov "stty -g > '$work/stty.apres'" Enter
wait_file "$work/stty.apres" || fail "the shell did not answer after SIGTERM"
for ((i = 0; i < patience; i++)); do [ -s "$work/stty.apres" ] && break; sleep 0.1; done
cmp -s "$work/stty.avant" "$work/stty.apres" ||
    fail "the tty modes were not restored: $(cat "$work/stty.avant") / $(cat "$work/stty.apres")"

echo "terminal: ok"
exit 0
