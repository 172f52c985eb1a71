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

bin=${1:?binary}
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
[ -x "$bin" ] || { echo "no binary at $bin"; exit 1; }

work=$(mktemp -d /tmp/plov_e2e_desktop.XXXXXX)
sock="plov_desktop_$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "---- screen ----"
    tm capture-pane -p -t plov 2>/dev/null
    exit 1
}

# Waits for the pane to show a text (fixed string); the bound of a minute
# only ends a run that went wrong.
patience=600
wait_for() {
    for ((i = 0; i < patience; i++)); do
        tm capture-pane -p -t plov | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

screen() { tm capture-pane -p -t plov; }

tm new-session -d -s plov -x 80 -y 25 -c "$work" \
    "env -u COMSPEC LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i" ||
    { echo "tmux cannot start: skipped"; exit 77; }
tm set-option -t plov status off >/dev/null

marker="MARQUE-AVANT-$$"
tm send-keys -t plov "echo $marker" Enter
wait_for "$marker" || fail "the shell did not start"
tm send-keys -t plov "'$bin'; echo STATUT=\$?" Enter

wait_for "P L O V E N - B A S E" || fail "no title row"
row() { sed -n "$(( $1 + 1 ))p" <<<"$s"; }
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
    check '[[ $(row 0) == *"P L O V E N - B A S E   Utilitaire de Gestion"*"Version 0.5"* ]]' \
        "title row: $(row 0)" &&
        check '[[ $(row 4) == *"Liste des nouveautées"* ]]' "item 1: $(row 4)" &&
        check '[[ $(row 8) == *"Boite aux Lettres (B.A.L)"* ]]' "item 4: $(row 8)" &&
        check '[[ $(row 14) == *"Quitter PLOVEN-BASE"* ]]' "item 8: $(row 14)" &&
        check '[[ $(row 7) == *"╟───────────────────────────╢"* ]]' "separator: $(row 7)" &&
        check '[[ $(row 24) =~ ^│\ [0-9]{2}/[0-9]{2}/[0-9]{2}\ │\ [0-9]{2}:[0-9]{2}\ │\ \[F2\]\ │.*│\ \[F1\]:AIDE\ │$ ]]' \
            "status row: $(row 24)" &&
        check '[[ $(row 20) == *"Pseudo : VUD"* ]]' "about box: $(row 20)"
}
settled desktop_rows
grep -qF "$marker" <<<"$s" && fail "the shell's screen shows through the desktop"
[ -f "$work/SOFTBASE.DAT" ] || fail "the tables were not created"

# Esc: the highlight goes to the quit item. A highlighted item has a colour
# change between the window's left side and its text; the others have the
# window's own colour there.
lit() {  # lit <row> <text>: true when the item of that row is highlighted
    local line seg
    line=$(tm capture-pane -p -e -t plov | sed -n "$(( $1 + 1 ))p")
    seg=${line#*║}
    seg=${seg%%"$2"*}
    [[ $seg == *$'\e['* ]]
}
for _ in $(seq 1 $patience); do lit 4 "Liste des" && break; sleep 0.1; done
lit 4 "Liste des" || fail "item 1 not highlighted at start"
lit 14 "Quitter" && fail "item 8 highlighted at start"
tm send-keys -t plov Escape
for _ in $(seq 1 $patience); do lit 14 "Quitter" && break; sleep 0.1; done
lit 14 "Quitter" || fail "Esc did not move the highlight to Quitter"
lit 4 "Liste des" && fail "item 1 still highlighted after Esc"
tm send-keys -t plov Enter
wait_for "Appuyez sur une touche..." || fail "Enter after Esc did not show the exit screen"
exit_rows() {
    check '[[ $(row 6) == *"╔══════"* ]]' "exit screen logo: $(row 6)" &&
        check '[[ $(row 17) == *"╚══════"* ]]' "exit screen frame: $(row 17)"
}
settled exit_rows

# A key: back to the shell, whose screen is there again.
tm send-keys -t plov x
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
tm new-session -d -s plov -x 80 -y 25 -c "$work" \
    "env -u COMSPEC LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
tm set-option -t plov status off >/dev/null
tm send-keys -t plov "echo $marker" Enter
wait_for "$marker" || fail "the shell did not start again"
tm send-keys -t plov "'$bin'; echo STATUT=\$?" Enter
wait_for "Quitter PLOVEN-BASE" || fail "no desktop"
tm send-keys -t plov Down Down Down Down Down Enter
for _ in $(seq 1 $patience); do [ -f "$work/LANCE.TXT" ] && break; sleep 0.1; done
[ -f "$work/LANCE.TXT" ] || fail "LOGCOMM.BAT did not run"
wait_for "Quitter PLOVEN-BASE" || fail "no desktop after the launch"
# The launch item was highlighted before: item 1 lit is the desktop drawn anew.
for _ in $(seq 1 $patience); do lit 4 "Liste des" && break; sleep 0.1; done
lit 4 "Liste des" || fail "the menu did not open on item 1 after the launch"
tm send-keys -t plov Escape
for _ in $(seq 1 $patience); do lit 14 "Quitter" && break; sleep 0.1; done
tm send-keys -t plov Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen after the launch"
tm send-keys -t plov x
wait_for "STATUT=0" || fail "the program did not end with status 0 after the launch"
s=$(screen)
[[ $(row 0) == "STATUT=0" ]] || fail "not a cleared screen: $(row 0)"
grep -qF "$marker" <<<"$s" && fail "the shell's screen came back after the launch"

echo "desktop: ok"
exit 0
