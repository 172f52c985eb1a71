#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program as a command beside the program on a real terminal: while the
# news list is on the screen (FREEBASE open), plovbase --import started
# from elsewhere imports nothing, says why and exits 8; once the list is
# left it imports, and --check answers ok; LOGCOMM.BAT run from the menu
# calls --import after its "transfer" and the import is done.
#
# Usage: commands.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init commands "$@"
src=${src:-$(cd "$here/../.." && pwd)}

cp "$src/examples/NEWS0315.TXT" "$work/"
"$bin" --import "$work" >/dev/null 2>&1 || fail "the first import did not end with status 0"
cp "$src/examples/NEWS0322.TXT" "$src/examples/BAL0316.TXT" "$work/"
snapshot() { (cd "$work" && find . -type f ! -name '*.out' -exec md5sum {} + | sort); }

start_shell
start_program
wait_menu
keys Enter
status_is "<Esc> Menu │ <↓↑> │ <PgUp/PgDn> │ <Space> │ <Enter> │ [F2] │ <T> │"
wait_idle

# ---- a screen holds FREEBASE: nothing done, status 8 ------------------------
before=$(snapshot)
"$bin" --import "$work" >"$work.cmdout" 2>"$work.cmderr"
status=$?
[ "$status" = 8 ] || fail "--import beside the news list: status $status"
[ -s "$work.cmdout" ] && fail "--import beside the news list printed: $(cat "$work.cmdout")"
grep -qF "FREEBASE.DAT : base utilisée par un autre programme ; rien n'a été modifié" \
    "$work.cmderr" || fail "no in-use reason: $(cat "$work.cmderr")"
[ "$(snapshot)" = "$before" ] || fail "--import changed files while the list held FREEBASE"
"$bin" --check "$work" >/dev/null 2>"$work.cmderr"
status=$?
[ "$status" = 8 ] || fail "--check beside the news list: status $status"

# ---- the list left: the import and the check go through ---------------------
keys Escape
wait_menu
"$bin" --import "$work" >"$work.cmdout" 2>"$work.cmderr"
status=$?
[ "$status" = 0 ] || fail "--import after the list: status $status ($(cat "$work.cmderr"))"
grep -qF "NEWS0322.TXT : 2 nouveautés, copie éditoriale BAL/NEWS0322.TXT" "$work.cmdout" ||
    fail "--import said: $(cat "$work.cmdout")"
grep -qF "BAL0316.TXT : 3 messages" "$work.cmdout" || fail "--import said: $(cat "$work.cmdout")"
[ -e "$work/NEWS0322.TXT" ] && fail "NEWS0322.TXT was not imported"
[ "$("$bin" --check "$work")" = ok ] || fail "--check: $("$bin" --check "$work")"

# ---- LOGCOMM.BAT calls the import after its transfer ------------------------
cp "$src/examples/NEWS0322.TXT" "$work/NEWS0401.TXT"
printf '@ECHO OFF\r\ncp NEWS0401.TXT NEWS0402.TXT\r\n"%s" --import > IMPORT.LOG 2>&1; echo $? > STATUS.TXT\r\n' \
    "$bin" >"$work/LOGCOMM.BAT"
keys Up Up Up
wait_lit 11 "║" "Lancement logiciel Comm." || fail "Up to the launch item"
keys Enter
wait_file "$work/STATUS.TXT" || fail "LOGCOMM.BAT did not run the import"
wait_menu
[ "$(cat "$work/STATUS.TXT")" = 0 ] || fail "--import from LOGCOMM.BAT: $(cat "$work/IMPORT.LOG")"
for f in NEWS0401.TXT NEWS0402.TXT; do
    [ -e "$work/$f" ] && fail "$f was not imported from LOGCOMM.BAT"
    grep -qF "$f : 2 nouveautés" "$work/IMPORT.LOG" || fail "IMPORT.LOG: $(cat "$work/IMPORT.LOG")"
done
keys Escape
wait_lit 14 "║" "Quitter" || fail "Esc did not go to Quitter"
keys Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end with status 0"
[ "$("$bin" --check "$work")" = ok ] || fail "--check at the end: $("$bin" --check "$work")"

echo "commands: ok"
exit 0
