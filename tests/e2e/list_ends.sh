#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Home and End in every list (news, software, mailbox, the editorial texts'
# list) go to the first and the last item: the pane after each is the pane
# Ctrl-PgUp and Ctrl-PgDn leave from the same place. In the viewers (an
# editorial text, a message) Home and End keep their own meaning, the start
# and end of a line: the text does not move.
#
# Usage: list_ends.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init list_ends "$@"

# Three news files, the first with thirty news and a long editorial, and
# thirty messages of several lines.
for day in 01 02 03; do
    {
        for ((l = 0; l < 30; l++)); do printf 'Edito %s ligne %d\r\n' "$day" "$l"; done
        n=$([ "$day" = 01 ] && echo 30 || echo 2)
        for ((i = 0; i < n; i++)); do
            printf '%-14s %02d/01/94 %d\r\n' "J${day}X$((100 + i)).ZIP" $((i % 28 + 1)) $((1000 + i))
            printf '               Description %s.%d\r\n' "$day" "$i"
        done
    } >"$work/NEWS01$day.TXT"
done
{
    sep=$(printf '%079d' 0 | tr 0 -)
    printf 'Votre boite\r\n\r\n%s\r\n' "$sep"
    for ((i = 0; i < 30; i++)); do
        printf '%-15s %2d JAN 94 %02d:%02d  Lu : Non\r\n' "AUTEUR$i" $((i + 1)) $((i % 24)) $((i % 60))
        for ((l = 0; l < 30; l++)); do printf 'Message %d ligne %d\r\n' "$i" "$l"; done
        printf '%s\r\n' "$sep"
    done
} >"$work/BAL0101.TXT"

start_shell
start_program
wait_menu
keys Up Up Enter # the import
for f in NEWS0101 NEWS0102 NEWS0103 BAL0101; do
    wait_no_file "$work/$f.TXT" || fail "$f.TXT was not imported"
done
wait_menu
wait_idle || fail "the import did not end"

# open <item>: Esc takes the menu to its last item, Down from there to
# the first, and on to item n.
open_item() {
    local k=(Escape) i
    for ((i = 0; i < $1; i++)); do k+=(Down); done
    keys "${k[@]}" Enter
}

pane() { tm capture-pane -p -e -t plov; }
press() {
    keys "$@"
    wait_idle || fail "$*: the program did not settle"
}
# same_as <what> <pane>: the pane now is that one, colours and all.
same_as() {
    local now
    now=$(pane)
    if [ "$now" != "$2" ]; then
        diff <(echo "$2") <(echo "$now") | head -20
        fail "$1"
    fi
}

# ends <list> <key to a middle item>...: from the same middle item, End
# leaves the pane Ctrl-PgDn leaves, and Home the pane Ctrl-PgUp leaves;
# the first and last panes differ.
ends() {
    local what=$1 first last
    shift
    press "$@"
    press C-NPage
    last=$(pane)
    press C-PPage
    first=$(pane)
    [ "$first" != "$last" ] || fail "$what: the first and last item look alike"
    press "$@"
    press End
    same_as "$what: End is not Ctrl-PgDn" "$last"
    press Home
    same_as "$what: Home is not Ctrl-PgUp" "$first"
}

# ---- the news list: the pane below follows the highlight ---------------------
open_item 1
wait_row 24 "<Space>" || fail "no news list"
wait_for "Description 01.0" || fail "the news list does not open on its first news"
ends "news list" Down Down Down
press End
wait_for "Description 03.1" || fail "End: not on the last news"
press Home
wait_for "Description 01.0" || fail "Home: not on the first news"

# ---- the editorial texts' list, and one text (F2 in the news list) -----------
press F2
wait_for "NEWS0103.TXT" || fail "no editorial texts' list"
ends "editorial texts' list" Down
press Enter
wait_for "Edito 01 ligne 0" || fail "no editorial text"
press Down Down Down
before=$(pane)
press Home
press End
same_as "editorial text: Home or End moved the text" "$before"
press C-PPage
wait_for "Edito 01 ligne 0" || fail "editorial text: Ctrl-PgUp did not go to the top"
press Escape
press Escape
press Escape
wait_menu

# ---- the software list, after the news are moved into it ---------------------
open_item 1
wait_row 24 "<Space>" || fail "no news list"
press t
wait_menu
open_item 2
wait_row 24 "<T/A/L>" || fail "no software list"
ends "software list" Down Down Down
# Sorted by archive name: the first and the last archive are highlighted.
press End
wait_lit 20 "║" " " || fail "End: the last row is not highlighted"
grep -q "J03X101.ZIP" <<<"$(row 20)" || fail "End: not on the last archive: $(row 20)"
press Home
grep -q "J01X100.ZIP" <<<"$(row 5)" || fail "Home: not on the first archive: $(row 5)"
press Escape
wait_menu

# ---- the mailbox (it opens on its last message), and a message ---------------
open_item 4
wait_row 24 "<D/P>" || fail "no mailbox"
ends "mailbox" Up Up
press End
press Enter
wait_for "Message 29 ligne 0" || fail "End: not on the last message"
press Down Down Down
before=$(pane)
press Home
press End
same_as "message viewer: Home or End moved the text" "$before"
press Escape
wait_menu
open_item 4
wait_row 24 "<D/P>" || fail "no mailbox again"
press Home
press Enter
wait_for "Message 0 ligne 0" || fail "Home: not on the first message"
press Escape
wait_menu
keys Escape Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end"
