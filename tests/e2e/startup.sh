#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two copies of the program started at the same moment in one empty
# directory, ten times over: both come up to the main menu (neither ends in
# an error window), and the files they leave are whole.
#
# Usage: startup.sh <plovbase binary> <source dir>. Exit 77 when tmux is
# missing.
set -u
. "$(dirname "$0")/lib.bash"
e2e_init startup "$@"

for round in 1 2 3 4 5 6 7 8 9 10; do
    dir="$work/r$round"
    mkdir -p "$dir"
    # Both panes say they are ready, then wait for the same file, so that
    # the copies start together.
    for pane in a b; do
        tm new-session -d -s "$pane" -x 80 -y 25 -c "$dir" \
            "env -u COMSPEC LC_ALL=C.UTF-8 bash --norc --noprofile -c \"touch '$dir.ready-$pane'; until [ -e '$dir.go' ]; do sleep 0.005; done; '$bin'; sleep 30\"" ||
            { echo "tmux cannot start: skipped"; exit 77; }
    done
    wait_file "$dir.ready-a" && wait_file "$dir.ready-b" || fail "round $round: a pane did not start"
    touch "$dir.go"
    for pane in a b; do
        up=
        for ((i = 0; i < patience; i++)); do
            text=$(tm capture-pane -p -t "$pane")
            case $text in *"< E R R E U R >"*) fail "round $round, copy $pane: $(echo "$text" | sed -n 12,16p)" ;; esac
            case $text in *"P L O V E N - B A S E"*) up=1; break ;; esac
            sleep 0.1
        done
        [ -n "$up" ] || { tm capture-pane -p -t "$pane"; fail "round $round: copy $pane did not come up"; }
    done
    for f in FREEBASE.DAT SOFTBASE.DAT BALBASE.DAT IMPORT.DAT SOFTBAS1.DAX SOFTBAS2.DAX \
             SOFTBAS3.DAX BALBASE1.DAX BALBASE2.DAX LOGCOMM.BAT; do
        [ -s "$dir/$f" ] || fail "round $round: $f missing or empty"
    done
    tm kill-session -t a; tm kill-session -t b
    rm -f "$dir.go" "$dir".ready-*
done
echo "startup: 10 rounds, both copies up each time"
