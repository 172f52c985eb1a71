#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A catalogue in a directory another user can write: what "nobody" puts
# there never makes the program, run by its owner (root here, as CI runs),
# delete or rewrite anything that is not the attacker's, hang, or die of a
# signal. For each case: a sentinel tree outside the working directory is
# byte for byte as it was, the user's tables hold what they held (or what
# the uninterrupted operation gives), the program's message is shown.
#
#  1. Journals nobody planted (one removing the message files of a `bal`
#     link to root's private directory, one cutting FREEBASE): the start
#     stops, says whose journal it is and what to do, exits 1.
#  2. A named pipe at a journal's name: the same, and no hang.
#  3. Links at the working names of the index build: the first start
#     builds its index files as regular files of the directory.
#  4. A file-size limit (ulimit -f) under an import: the write error tells
#     the limit in French, the program ends with status 1 and gives the
#     terminal back; the next start rolls the import back.
#  5. An older FREEBASE put back after such a stop: left as it is, and
#     row 24 says the operation could not be undone on it.
#  6. A batch file nobody planted (logcomm.bat, mode 0666, in a 1777
#     directory and in a setgid group directory nobody is a member of):
#     counted as LOGCOMM.BAT, never run (the marker it would write is
#     absent), and row 24 says whose it is and what to do. The same for
#     root's own LOGCOMM.BAT that others may write, nobody's line added,
#     and for nobody's batch file that root's own hands over to.
#  7. The printer file (PLOVBASE_PRINTER=PRN.TXT) as nobody's link to
#     root's private file, then as a named pipe, then as nobody's own file
#     (mode 0666, which would hand nobody the printout): a printer that is
#     not ready, with its reason on row 24, never a write outside nor to
#     nobody nor a hang.
#  8. A BAL nobody planted (a link to root's private tree, a directory of
#     nobody's, mode 0777, holding a news file's copy, or root's own link
#     to a directory of nobody's): the start says whose it is on standard
#     error and exits 1, changing nothing (the capture is still there);
#     once the user removes it, the import gives exactly the tables and
#     files of an uninterrupted run elsewhere. Root's own link to a
#     directory of root's elsewhere is used, and gives the same.
#  9. A capture nobody linked to root's private file (NEWS0101.TXT): never
#     followed, a row-24 notice names it, it stays; the tables and BAL are
#     those of an uninterrupted run on root's own captures. In the sticky
#     directory the kernel's protected_symlinks, read and left as it is,
#     may refuse the link too: the outcome is the same.
#
# Usage: planted.sh <plovbase binary> <source dir>. Exit 77 without tmux or
# when not run as root.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init planted "$@"
src=${src:-$(cd "$here/../.." && pwd)}
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "root only: a second user plays the attacker: skipped"; exit 77; }
command -v setpriv >/dev/null || { echo "setpriv missing: skipped"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "no user nobody: skipped"; exit 77; }

attacker() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"; }

# The attacker reaches the shared directories below, not root's own tree.
chmod 711 "$work"

# Root's private tree, outside every working directory of this run.
secret="$work.secret"
mkdir -m 700 "$secret"
printf 'document\n' >"$secret/00000001.BAL"
printf 'alias x=y\n' >"$secret/.bashrc"
printf 'notes\n' >"$secret/NOTES.TXT"
printf 'precious\n' >"$secret/victim"
tree_sum() { (cd "$secret" && find . -printf '%p %s %m %y %l\n' | sort && cat ./* ./.bashrc) | sha256sum; }
sentinel=$(tree_sum)
expect_sentinel() { [ "$(tree_sum)" = "$sentinel" ] || fail "$1: the tree outside changed"; }

# A journal as the program writes it (format 2): an interrupted import that
# made BAL's message files and appended to FREEBASE after `count` records.
plant_journal() {  # plant_journal <file> <table or ""> <count>
    attacker /usr/bin/python3 - "$@" <<'PY'
import struct, sys
path, table, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def s(b): return struct.pack("<I", len(b)) + b
body = b"O" + s(b"mailbox import") + b"E" + s(b"bal") + struct.pack("<I", 0)
if table:
    head = open(table, "rb").read(32)
    hl, rl = struct.unpack("<HH", head[8:12])
    header = open(table, "rb").read(hl)
    body += b"T" + s(table.encode()) + s(header) + struct.pack("<IIII", count, hl, rl, 0)
    body += b"\0" + s(b"\0" * 48)
h = 1469598103934665603
for c in body:
    h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
open(path, "wb").write(b"PLVJNL2\n" + struct.pack("<I", len(body)) + body + struct.pack("<Q", h))
PY
}

start_shell

# From the desktop, the way out; status 0.
quit_program() {
    keys Escape
    wait_lit 14 "║" "Quitter PLOVEN-BASE" || fail "Esc did not go to the quit item"
    keys Enter
    wait_for "Appuyez sur une touche..." || fail "no exit screen"
    keys x
    wait_for "STATUT=0" || fail "the program did not end with status 0"
}

# run_to_refusal <dir> <text>: the start in <dir> stops at once with
# status 1 and the message, the screen never taken.
run_to_refusal() {
    keys "cd '$1'; clear" Enter
    wait_gone "STATUT=" || fail "the shell did not clear"
    : >"$work.out"
    keys "'$bin'; echo STATUT=\$?" Enter
    wait_for "STATUT=" || fail "$1: the program did not end"
    wait_for "STATUT=1" 10 || fail "$1: the program did not end with status 1"
    screen | tr -d '\n' | grep -qF -- "$2" || fail "$1: no message '$2'"
    grep -qaF $'\e[?1049h' "$work.out" && fail "$1: the program took the screen"
    return 0
}

# ---- 1. Journals nobody planted ---------------------------------------------
d1="$work/shared"
mkdir "$d1" && chmod 1777 "$d1"
cp "$src/examples/NEWS0315.TXT" "$d1/"
keys "cd '$d1'" Enter
start_program
wait_menu
keys Up Up Enter
wait_no_file "$d1/NEWS0315.TXT" || fail "the import did not end"
wait_menu
quit_program
tables_before=$(cd "$d1" && sha256sum ./*.DAT ./*.DAX)

attacker ln -s "$secret" "$d1/bal"
(cd "$d1" && plant_journal PLOVJ001.JNL "" 0 && plant_journal PLOVJ002.JNL FREEBASE.DAT 1)
[ "$(stat -c %U "$d1/PLOVJ001.JNL")" = nobody ] || fail "the attacker could not plant"
run_to_refusal "$d1" "PLOVJ001.JNL, journal d'une opération interrompue, appartient à nobody et non à root"
screen | tr -d '\n' | grep -qF "Lancez plovbase en tant que nobody" || fail "no advice on what to do"
screen | grep -qF "PLOVJ002.JNL" || fail "the second journal is not named"
# 1777 is no group's directory, and nobody is not in root's group.
screen | tr -d '\n' | grep -qF "partagé avec le groupe" && fail "a group named for a 1777 directory"
expect_sentinel "planted journals"
[ "$(cd "$d1" && sha256sum ./*.DAT ./*.DAX)" = "$tables_before" ] || fail "the tables changed"
[ -e "$d1/PLOVJ001.JNL" ] && [ -e "$d1/PLOVJ002.JNL" ] || fail "a journal was removed"

# ---- 2. A named pipe at a journal's name ------------------------------------
rm -f "$d1"/PLOVJ00*.JNL
attacker mkfifo "$d1/PLOVJ003.JNL"
run_to_refusal "$d1" "PLOVJ003.JNL (à nobody) n'est pas un fichier ordinaire"
expect_sentinel "a pipe as journal"
[ "$(cd "$d1" && sha256sum ./*.DAT ./*.DAX)" = "$tables_before" ] || fail "the tables changed"

# ---- 3. Links at the index build's working names ----------------------------
d3="$work/fresh"
mkdir "$d3" && chmod 1777 "$d3"
for n in SOFTBAS1 SOFTBAS2 SOFTBAS3 FREEBAS1 BALBASE1 BALBASE2; do
    attacker ln -s "$secret/victim" "$d3/$n.DAX.new"
done
attacker ln -s "$secret/victim" "$d3/SOFTBASE.DAT.new"
keys "cd '$d3'; clear" Enter
start_program
wait_menu
quit_program
expect_sentinel "links at working names"
for f in "$d3"/*.DAX "$d3"/*.DAT; do
    [ -f "$f" ] && [ ! -L "$f" ] || fail "$f is not a regular file"
done
[ -e "$d3/SOFTBAS1.DAX.new" ] && fail "a working name was left"

# ---- 4. A file-size limit under an import -----------------------------------
# stopped_by_limit <dir>: an import of 3,000 entries in <dir> under a limit
# of 64 KiB per file: told in French, status 1, the terminal given back.
stopped_by_limit() {
    awk 'BEGIN { for (i = 1; i <= 3000; i++) {
        printf "F%07d.ZIP   15/03/94 %d\n               Ligne 1\n", i, i } }' >"$1/NEWS0401.TXT"
    keys "cd '$1'; clear; ulimit -S -f 64" Enter
    start_program
    wait_menu
    keys Up Up Enter
    wait_for "limite atteinte" || fail "the size limit was not told"
    keys x
    wait_for "STATUT=" || fail "the program did not end"
    wait_for "STATUT=1" 10 || fail "the program did not end with status 1 (a signal?)"
    [ "$(tm display-message -p -t plov '#{alternate_on}')" = 0 ] || fail "the terminal was not given back"
    keys "ulimit -S -f unlimited; stty -a | grep -qw icanon && echo MODE-OK" Enter
    wait_for "MODE-OK" || fail "the terminal was left raw"
    ls "$1"/PLOVJ*.JNL >/dev/null 2>&1 || fail "no journal was left by the stopped import"
    keys "clear" Enter
    wait_gone "MODE-OK" || fail "the shell did not clear"
}

d4="$work/limited"
mkdir "$d4"
stopped_by_limit "$d4"
expect_sentinel "file-size limit"
# Without the limit, the next start undoes the import: FREEBASE is as
# before it and the capture is still there for the user's repeat.
start_program
wait_menu
ls "$d4"/PLOVJ*.JNL >/dev/null 2>&1 && fail "the journal of the stopped import stayed"
[ -e "$d4/NEWS0401.TXT" ] || fail "the capture of the stopped import is gone"
[ "$(dbf "$d4/FREEBASE.DAT" 'len(r)')" = 0 ] || fail "FREEBASE kept part of the stopped import"
quit_program

# ---- 5. An older table put back under a journal -----------------------------
# FREEBASE saved right after the first start; one import since; then an
# import stopped, and the saved copy put back. The journal's count is not
# that copy's: it stays as it is, and the user is told on row 24.
d5="$work/restored"
mkdir "$d5"
keys "cd '$d5'; clear" Enter
start_program
wait_menu
quit_program
cp -p "$d5/FREEBASE.DAT" "$work.saved"
cp "$src/examples/NEWS0315.TXT" "$d5/"
keys "clear" Enter
start_program
wait_menu
keys Up Up Enter
wait_no_file "$d5/NEWS0315.TXT" || fail "the import did not end"
wait_menu
quit_program
stopped_by_limit "$d5"
cp -p "$work.saved" "$d5/FREEBASE.DAT"
: >"$work.out"
start_program
wait_menu
sent "Opération interrompue non annulée sur FREEBASE.DAT" || fail "no notice on row 24"
cmp -s "$d5/FREEBASE.DAT" "$work.saved" || fail "the copy put back was changed"
ls "$d5"/PLOVJ*.JNL >/dev/null 2>&1 && fail "the journal stayed"
quit_program

# The shared directories of the cases below: one others may write (1777,
# sticky) and one of a group the attacker is in (setgid, not sticky, so
# that the kernel's protected_symlinks does not shield it).
group=$(id -gn nobody)
shared_dir() {  # shared_dir <path> sticky|group
    mkdir "$1"
    if [ "$2" = sticky ]; then
        chmod 1777 "$1"
    else
        chown "root:$group" "$1" && chmod 2770 "$1"
    fi
}

# The journal refusal in the group directory: nobody is a member of its
# group, so the group is named (in the 1777 directory above it was not).
shared_dir "$work/journal-group" group
(cd "$work/journal-group" && plant_journal PLOVJ001.JNL "" 0)
run_to_refusal "$work/journal-group" \
    "Ce répertoire est partagé avec le groupe $group : un autre membre (nobody)"
expect_sentinel "planted journal, group directory"

# ---- 6. A batch file nobody planted -----------------------------------------
# The program started in <dir>, its output kept in $work.out, at the menu.
start_in() {  # start_in <dir>
    keys "cd '$1'; clear" Enter
    : >"$work.out"
    start_program
    wait_menu
}
# The menu's launch item chosen.
launch_comm() {  # launch_comm <dir>
    keys Up Up Up
    wait_lit 11 "║" "Lancement logiciel Comm." || fail "$1: Up to the launch item"
    keys Enter
}
# Neither the marker nobody's lines write nor their output is there.
nothing_of_nobodys_ran() {  # nothing_of_nobodys_ran <what failed>
    [ -e "$work.ran" ] && fail "$1"
    grep -qaF ATTACKER-RAN "$work.out" && fail "$1"
}
planted_batch() {  # planted_batch <dir>
    local d=$1
    rm -f "$work.ran"
    attacker sh -c "printf '@ECHO OFF\r\nid > $work.ran\r\necho ATTACKER-RAN\r\n' >'$d/logcomm.bat' &&
        chmod 666 '$d/logcomm.bat'"
    [ "$(stat -c %U "$d/logcomm.bat")" = nobody ] || fail "$d: the attacker could not plant"
    start_in "$d"
    [ -e "$d/LOGCOMM.BAT" ] && fail "$d: the program wrote its own beside the planted one"
    launch_comm "$d"
    wait_row 24 "logcomm.bat (nobody, 0666) non lancé : supprimez-le" ||
        fail "$d: no notice of the refused batch file"
    wait_menu
    quit_program
    nothing_of_nobodys_ran "$d: the planted batch file ran"
    expect_sentinel "planted batch file"
}
# The user's own LOGCOMM.BAT left writable by others (0666 in the sticky
# directory; 0664 in the group one, whose group it takes), a line appended
# by nobody: never run, and row 24 says how to mend it.
writable_batch() {  # writable_batch <dir> <mode>
    local d=$1 mode=$2
    rm -f "$work.ran"
    printf '@ECHO OFF\r\n@CLS\r\n' >"$d/LOGCOMM.BAT"
    chmod "$mode" "$d/LOGCOMM.BAT"
    attacker sh -c "printf 'id > $work.ran\r\necho ATTACKER-RAN\r\n' >>'$d/LOGCOMM.BAT'" ||
        fail "$d: the attacker could not append"
    start_in "$d"
    launch_comm "$d"
    wait_row 24 "LOGCOMM.BAT (root, $mode) non lancé : chmod go-w LOGCOMM.BAT" ||
        fail "$d: no notice of the writable batch file"
    wait_menu
    quit_program
    nothing_of_nobodys_ran "$d: the batch file others wrote ran"
    expect_sentinel "writable batch file"
}
# Root's own LOGCOMM.BAT, sound, handing over to a batch file nobody
# planted: the first line runs, nothing of nobody's, and once its output
# has had its key row 24 says whose the second is.
handover_batch() {  # handover_batch <dir>
    local d=$1
    rm -f "$work.ran" "$d/FIRST.TXT"
    printf '@ECHO OFF\r\necho first > FIRST.TXT\r\nsecond.bat\r\n' >"$d/LOGCOMM.BAT"
    chmod 0644 "$d/LOGCOMM.BAT"
    attacker sh -c "printf 'id > $work.ran\r\necho ATTACKER-RAN\r\n' >'$d/SECOND.BAT' &&
        chmod 644 '$d/SECOND.BAT'"
    [ "$(stat -c %U "$d/SECOND.BAT")" = nobody ] || fail "$d: the attacker could not plant"
    start_in "$d"
    launch_comm "$d"
    wait_file "$d/FIRST.TXT" || fail "$d: the user's own first line did not run"
    wait_for "Appuyez sur une touche" || fail "$d: the first's output was not kept for a key"
    keys Space
    wait_row 24 "SECOND.BAT (nobody, 0644) non lancé : supprimez-le" ||
        fail "$d: no notice of the batch file handed over to"
    wait_menu
    quit_program
    nothing_of_nobodys_ran "$d: the batch file handed over to ran"
    rm -f "$d/SECOND.BAT" "$d/LOGCOMM.BAT" "$d/FIRST.TXT"
    expect_sentinel "batch file handed over to"
}
shared_dir "$work/batch-sticky" sticky
handover_batch "$work/batch-sticky"
planted_batch "$work/batch-sticky"
writable_batch "$work/batch-sticky" 0666
shared_dir "$work/batch-group" group
handover_batch "$work/batch-group"
planted_batch "$work/batch-group"
writable_batch "$work/batch-group" 0664

# ---- 7. The printer file ----------------------------------------------------
planted_printer() {  # planted_printer <dir>
    local d=$1
    cp "$src/examples/BAL0316.TXT" "$d/"
    keys "cd '$d'; clear" Enter
    keys "PLOVBASE_PRINTER=PRN.TXT '$bin'; echo STATUT=\$?" Enter
    wait_for "P L O V E N - B A S E" || fail "$d: the program did not start"
    wait_menu
    keys Up Up Enter
    wait_no_file "$d/BAL0316.TXT" || fail "$d: the import did not end"
    wait_menu
    keys Up Up Up Enter
    wait_row 20 "Messages en BAL" || fail "$d: the mailbox"
    keys Enter
    wait_row 4 "Msg de SYSOP" || fail "$d: the viewer"
    # plant <command> <reason>: what nobody puts at PRN.TXT, and what row 24 says.
    local plant reason
    for plant in "ln -s $secret/victim $d/PRN.TXT" "mkfifo $d/PRN.TXT" \
        "install -m 666 /dev/null $d/PRN.TXT"; do
        case $plant in
            ln*) reason="fichier d'impression : lien d'un autre utilisateur (nobody)" ;;
            mkfifo*) reason="fichier d'impression : ni un fichier ni un périphérique" ;;
            *) reason="fichier d'impression : fichier d'un autre utilisateur (nobody)" ;;
        esac
        rm -f "$d/PRN.TXT"
        attacker $plant
        keys F2
        wait_row 12 "IMPRIMANTE NON PRETE !" || fail "$d, $plant: no printer window (a hang?)"
        wait_row 24 "$reason" || fail "$d, $plant: no reason in view"
        keys Escape
        wait_gone "IMPRIMANTE NON PRETE !" || fail "$d, $plant: the window stayed"
        wait_row 4 "Msg de SYSOP" || fail "$d, $plant: the viewer did not come back"
        if [ ! -L "$d/PRN.TXT" ] && [ -f "$d/PRN.TXT" ] && [ -s "$d/PRN.TXT" ]; then
            fail "$d, $plant: the printout went into nobody's file"
        fi
        expect_sentinel "printer file: $plant"
    done
    # The user's own file at the name takes the printout.
    rm -f "$d/PRN.TXT"
    keys F2
    wait_file "$d/PRN.TXT" || fail "$d: the user's printer file was not written"
    keys Escape
    wait_menu
    quit_program
    grep -qF "Message de: SYSOP" "$d/PRN.TXT" || fail "$d: the printout is not in the user's file"
}
shared_dir "$work/printer-sticky" sticky
planted_printer "$work/printer-sticky"
shared_dir "$work/printer-group" group
planted_printer "$work/printer-group"

# ---- 8. A BAL nobody planted ------------------------------------------------
# What an uninterrupted import of the captures gives, in a directory of
# root's own: every record's fields, and BAL's files with their bytes.
outcome() {  # outcome <dir>
    dbf "$1/FREEBASE.DAT" '[sorted(dict(x).items()) for x in r]'
    dbf "$1/BALBASE.DAT" '[sorted(dict(x).items()) for x in r]'
    (cd "$1/BAL" && for f in $(ls | sort); do echo "$f"; od -c "$f"; done)
}
import_all() {  # import_all <dir>: the captures imported, the program left
    keys "cd '$1'; clear" Enter
    start_program
    wait_menu
    keys Up Up Enter
    wait_no_file "$1/BAL0316.TXT" || fail "$1: the import did not end"
    wait_menu
    quit_program
}
reference="$work/reference"
mkdir "$reference"
cp "$src/examples/NEWS0315.TXT" "$src/examples/BAL0316.TXT" "$reference/"
import_all "$reference"
expected=$(outcome "$reference")

planted_bal() {  # planted_bal <dir> link|ourlink|directory
    local d=$1 told
    cp "$src/examples/NEWS0315.TXT" "$src/examples/BAL0316.TXT" "$d/"
    if [ "$2" = link ]; then
        attacker ln -s "$secret" "$d/BAL"
        told="BAL, répertoire des messages, est un lien de nobody vers $secret"
    elif [ "$2" = ourlink ]; then
        # The user's own link, to a directory nobody made there.
        attacker mkdir -m 0777 "$d/nobodys"
        ln -s "$d/nobodys" "$d/BAL"
        told="BAL (lien vers $d/nobodys), répertoire des messages, appartient à nobody et non à root"
    else
        attacker mkdir -m 0777 "$d/BAL"
        attacker sh -c "echo planted >'$d/BAL/NEWS0315.TXT'"
        told="BAL, répertoire des messages, appartient à nobody et non à root"
    fi
    local before
    dir_sum() { (cd "$1" && find . -printf '%p %s %m %y %l %U\n' | sort && cat ./*.TXT) | sha256sum; }
    before=$(dir_sum "$d")
    run_to_refusal "$d" "$told"
    screen | tr -d '\n' | grep -qF "rien n'a été modifié" || fail "$d: no word of nothing changed"
    expect_sentinel "planted BAL ($2)"
    [ "$(dir_sum "$d")" = "$before" ] ||
        fail "$d: the start changed the directory"
    # The user's repeat, once the planted BAL is gone.
    rm -rf "$d/BAL"
    import_all "$d"
    [ "$(outcome "$d")" = "$expected" ] || fail "$d: the import differs from an uninterrupted run"
    expect_sentinel "planted BAL ($2), after the import"
}
for kind in sticky group; do
    for plant in link ourlink directory; do
        shared_dir "$work/bal-$kind-$plant" "$kind"
        planted_bal "$work/bal-$kind-$plant" "$plant"
    done
    # The user's own link to a directory of theirs elsewhere (BAL moved to
    # another disk) keeps working: the files go there, as in a plain BAL.
    d="$work/bal-$kind-moved"
    shared_dir "$d" "$kind"
    mkdir "$work/moved-$kind"
    ln -s "$work/moved-$kind" "$d/BAL"
    cp "$src/examples/NEWS0315.TXT" "$src/examples/BAL0316.TXT" "$d/"
    import_all "$d"
    [ -L "$d/BAL" ] || fail "$d: the user's link at BAL was replaced"
    [ "$(outcome "$d")" = "$expected" ] || fail "$d: the import through the user's link differs"
    [ -f "$work/moved-$kind/00000001.BAL" ] || fail "$d: the message files are not where BAL leads"
    expect_sentinel "BAL through the user's link"
done

# ---- 9. A capture nobody linked to root's private file ----------------------
echo "protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null || echo unknown)"
planted_capture() {  # planted_capture <dir>
    local d=$1
    cp "$src/examples/NEWS0315.TXT" "$src/examples/BAL0316.TXT" "$d/"
    attacker ln -s "$secret/NOTES.TXT" "$d/NEWS0101.TXT"
    : >"$work.out"
    import_all "$d"
    sent "NEWS0101.TXT ignoré : lien de nobody, laissé en place" ||
        fail "$d: no notice of the linked capture"
    [ -L "$d/NEWS0101.TXT" ] || fail "$d: the linked capture was not left in place"
    [ -e "$d/BAL/NEWS0101.TXT" ] && fail "$d: the linked file was copied into BAL"
    [ "$(outcome "$d")" = "$expected" ] || fail "$d: the import differs from an uninterrupted run"
    expect_sentinel "linked capture"
}
for kind in sticky group; do
    shared_dir "$work/capture-$kind" "$kind"
    planted_capture "$work/capture-$kind"
done

echo "planted: all cases passed"
