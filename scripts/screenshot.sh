#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the real screen for the user's guide: the program is run on the
# sample captures in an 80 x 25 tmux pane, driven to the desktop, the news
# list and the software list (with a few records filled in), and each screen
# is captured with its colours and drawn as SVG by screenshot_svg.py.
#
# Usage: scripts/screenshot.sh [plovbase binary] [output folder]
# (defaults: build/plovbase, docs/screenshots).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/plovbase}")
out=$(realpath -m "${2:-$root/docs/screenshots}")
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[ -x "$bin" ] || { echo "no program at $bin (make build first)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d /tmp/plov_shots.XXXXXX)
sock="plov_shots_$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
cp "$root"/examples/*.TXT "$work"/

tm new-session -d -s shot -x 80 -y 25 -c "$work" "env -u COMSPEC LC_ALL=C.UTF-8 '$bin'"
tm set-option -t shot status off >/dev/null

wait_for() {
    for _ in $(seq 1 100); do
        tm capture-pane -p -t shot | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "the screen never showed: $1" >&2
    tm capture-pane -p -t shot >&2
    exit 1
}
keys() { tm send-keys -t shot "$@"; }
shoot() {
    tm capture-pane -p -e -N -t shot | python3 "$root/scripts/screenshot_svg.py" >"$out/$1.svg"
    echo "$out/$1.svg"
}
# form <name> <version digits> <type>: fills the record form, F10 saves it.
form() {
    keys Enter
    wait_for "[F10] Enregistrement"
    keys -l "$1"; keys Down; keys -l "$2"; keys Down; keys -l "$3"; keys F10
    wait_for "<T/A/L>"
}

wait_gone() {
    for _ in $(seq 1 100); do
        tm capture-pane -p -t shot | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    echo "the screen kept showing: $1" >&2
    exit 1
}

wait_for "Pseudo : VUD"
keys Up Up Enter                    # import of the samples
for _ in $(seq 1 100); do [ -e "$work/BAL/00000003.BAL" ] && break; sleep 0.1; done
sleep 0.3
keys Down Down Enter                # the news list, on the fifth news
wait_for "<Space> │ <Enter>"
keys Down Down Down Down
sleep 0.3
shoot news-list
keys t                              # all news into the software list
wait_gone "<Space> │ <Enter>"
sleep 0.3
shoot desktop
keys Down Enter
wait_for "<T/A/L>"
form "ARJ" "0241" "archiveur"
keys Down; form "Echecs Pro" "0312" "jeux"
keys Down Down; form "LHA" "0213" "archiveur"
keys Down Down; form "PKZIP" "0204" "archiveur"
keys Down; form "QEdit" "0300" "editeur"
keys Down; form "Tetris 3D" "0110" "jeux"
keys Down; form "Virscan" "0110" "antivirus"
keys Up Up Up Space
sleep 0.3
shoot software-list
