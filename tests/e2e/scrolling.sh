#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists that scroll one row at a time, on tmux, whose entry has a scroll
# region, index and insert/delete line: the frame writer has the terminal
# move the rows, and the pane it leaves must be the pane that a full redraw
# draws (SIGWINCH), character for character and colour for colour. The news
# list and the mailbox stand beside the main menu, the software list spans
# the screen.
#
# Usage: scrolling.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init scrolling "$@"

# Forty news and forty messages, each unlike the next.
{
    printf '\r\n   Les nouveautes\r\n\r\n'
    for ((i = 0; i < 40; i++)); do
        printf '%-14s %02d/03/94 %d\r\n' "N$((i * 37 % 1000))X$i.ZIP" $((i % 28 + 1)) $((1000 + i * 7919))
        for ((d = 0; d <= i % 3; d++)); do
            printf '               Description %d.%d de l archive\r\n' "$i" "$d"
        done
    done
} >"$work/NEWS0101.TXT"
{
    sep=$(printf '%079d' 0 | tr 0 -)
    printf 'Votre boite\r\n\r\n%s\r\n' "$sep"
    months=(JAN FEV MAR AVR MAI JUN JUL AOU SEP OCT NOV DEC)
    for ((i = 0; i < 40; i++)); do
        printf '%-15s %2d %s 94 %02d:%02d  Lu : Non\r\n' "AUTEUR$((i * 7 % 40))" \
            $((i % 28 + 1)) "${months[i % 12]}" $((i % 24)) $((i * 7 % 60))
        printf 'Message %d\r\n%s\r\n' "$i" "$sep"
    done
} >"$work/BAL0101.TXT"

start_shell
start_program
wait_menu

pid=$(pgrep -P "$(tm display-message -p -t plov '#{pane_pid}')" -x plovbase) ||
    fail "no program"
clears() { grep -ao $'\e\\[2J' "$work.out" 2>/dev/null | wc -l; }
scrolls() { grep -ao $'\e\\[r' "$work.out" 2>/dev/null | wc -l; }

# step <key> <n>: the key n times, each once the previous one is done with.
step() {
    local i
    for ((i = 0; i < $2; i++)); do
        keys "$1"
        wait_idle || fail "$1: the program did not settle"
    done
}

# same_after_redraw <what>: the pane as the frames left it, then as a full
# redraw draws it.
same_after_redraw() {
    local before after n i
    wait_idle || fail "$1: the program did not settle"
    before=$(tm capture-pane -p -e -t plov)
    n=$(clears)
    kill -WINCH "$pid"
    for ((i = 0; i < patience; i++)); do
        (($(clears) > n)) && break
        sleep 0.1
    done
    (($(clears) > n)) || fail "$1: no redraw after SIGWINCH"
    wait_idle || fail "$1: the program did not settle after the redraw"
    after=$(tm capture-pane -p -e -t plov)
    if [ "$before" != "$after" ]; then
        diff <(echo "$before") <(echo "$after") | head -20
        fail "$1: the scrolled pane differs from its redraw"
    fi
}

keys Up Up Enter # the import
wait_no_file "$work/NEWS0101.TXT" || fail "the news were not imported"
wait_no_file "$work/BAL0101.TXT" || fail "the mailbox was not imported"
wait_menu

# ---- the news list, beside the menu ------------------------------------------
keys Down Down Enter
wait_row 24 "<Space>" || fail "no news list"
moved=$(scrolls)
step Down 24
step Up 20
same_after_redraw "news list"
keys t
wait_menu

# ---- the software list, across the screen ------------------------------------
keys Down Enter
wait_row 24 "<T/A/L>" || fail "no software list"
step Down 24
for ((i = 0; i < patience; i++)); do
    (($(scrolls) > moved)) && break
    sleep 0.1
done
(($(scrolls) > moved)) || fail "the terminal was never asked to scroll"
step Up 20
same_after_redraw "software list"
keys Escape
wait_menu

# ---- the mailbox, beside the menu (it opens on its last message) -------------
keys Down Down Enter
wait_row 24 "<D/P>" || fail "no mailbox"
step Up 24
step Down 20
same_after_redraw "mailbox"
