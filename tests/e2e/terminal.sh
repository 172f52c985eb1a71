#!/usr/bin/env bash
# The program on terminals other than a plain 80 x 25 UTF-8 colour pane: a
# pane resized below 80 x 25 shows the notice and drops keys, a larger one
# shows the screen centred, back at 80 x 25 it is at the top left again; the
# exact PC palette, monochrome under NO_COLOR, and ASCII look-alikes on a
# locale without the box characters; killed with SIGTERM, the program gives
# the shell its screen and its tty modes back.
#
# Usage: terminal.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init terminal "$@"

start_shell
# run_with <env settings>: starts the program; mark = where its output begins.
run_with() {
    mark=$(($(stat -c %s "$work.out" 2>/dev/null || echo 0) + 1))
    tm send-keys -t plov "env $* '$bin'; echo STATUT=\$?" Enter
    wait_for "Auteur : Marc Delorme" || fail "the program did not start ($*)"
}
output() { tail -c +"$mark" "$work.out"; }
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
tm resize-window -t plov -x 70 -y 20
wait_for "Agrandissez le terminal à 80 x 25" || fail "no notice on a small pane"
screen | grep -qF "P L O V E N" && fail "the desktop shows on a small pane"
keys Down  # dropped: nothing can be seen to act on
wait_keys_read || fail "the key typed under the notice was not read"
tm resize-window -t plov -x 100 -y 30
wait_row 2 "P L O V E N" || fail "no redraw on a larger pane"
expect_at 2 10 "   P L O V E N - B A S E   Utilitaire de Gestion"
expect_at 26 10 "│ "
expect_at 26 89 "│"
wait_lit 6 "║" "Liste des nouveautées" || fail "the key typed under the notice was not dropped"
tm resize-window -t plov -x 80 -y 25
wait_row 0 "   P L O V E N - B A S E" || fail "no redraw at 80 x 25"
expect_at 0 0 "   P L O V E N - B A S E"
expect_at 24 0 "│ "
quit

# ---- the exact PC palette: brown is #AA5500 ----------------------------------
run_with PLOVBASE_COLOURS=exact
keys F1
wait_for "Le menu général vous permet" || fail "no help window"
output | grep -qaF $'48;2;170;85;0' || fail "the help window's brown is not the PC's"
output | grep -qaE $'\e\\[([0-9;]*;)?4[0-7](;[0-9;]*)?m' && fail "an ANSI background in exact mode"
keys x
wait_gone "Le menu général vous permet" || fail "the help did not close"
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
output | grep -qaE $'\e\\[([0-9;]*;)?(3[0-9]|4[0-9]|9[0-7]|10[0-7])(;[0-9;]*)?m' &&
    fail "colour sequences under NO_COLOR"
output | grep -qaE $'\e\\[([0-9;]*;)?7(;[0-9;]*)?m' || fail "no reverse video under NO_COLOR"
quit

# ---- a locale without the box characters ---------------------------------------
run_with LC_ALL=C
expect_at 3 0 "###+---------------------------+###"
expect_at 4 0 "###|   Liste des nouveautees   |###"
expect_at 24 0 "| "
quit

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
for _ in $(seq 1 50); do [ -s "$work/stty.apres" ] && break; sleep 0.1; done
cmp -s "$work/stty.avant" "$work/stty.apres" ||
    fail "the tty modes were not restored: $(cat "$work/stty.avant") / $(cat "$work/stty.apres")"

echo "terminal: ok"
exit 0
