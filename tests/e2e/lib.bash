# SPDX-License-Identifier: MIT
# Shared helpers of the tmux runs: sourced by the scripts of this folder (the
# .bash name keeps it out of the list of test scripts).
#
# A script calls e2e_init <name> "$@" first; it gets a scratch directory
# $work, its own tmux server (killed on exit) and a pane of 80 x 25 named
# "plov" in which an interactive shell runs in $work.

e2e_init() {
    # Rows are compared by characters, not bytes.
    export LC_ALL=C.UTF-8
    e2e_name=$1
    bin=${2:?usage: $e2e_name.sh <plovbase binary> <source dir>}
    src=${3:-}
    command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
    [ -x "$bin" ] || { echo "no binary at $bin"; exit 1; }
    case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
    work=$(mktemp -d "/tmp/plov_e2e_$e2e_name.XXXXXX")
    sock="plov_${e2e_name}_$$"
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    tm kill-server >/dev/null 2>&1
    if [ -n "${E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work" "$work".*; fi
}

tm() { tmux -L "$sock" -f /dev/null "$@"; }

# The pane as tmux draws it on a UTF-8 terminal. tmux keeps a cell sent in
# the line-drawing set (a box line sent as the set's letter, which a
# terminal that names itself tmux is sent, RunCaps::lines) as that letter,
# marked: capture-pane -p shows the letter, -e puts SO before it and SI
# after, and tmux draws it (and copies it) as its box glyph. The single
# lines the program sends so are shown as those glyphs here, unless
# $lines_as_kept is set (a test of the set itself); -e's colour sequences
# are kept with $1 = keep, else dropped with the spaces that end a row, as
# capture-pane -p drops them.
lines_as_kept=
as_drawn() {
    if [ -n "$lines_as_kept" ]; then
        if [ "${1:-}" = keep ]; then tm capture-pane -p -e -t plov; else tm capture-pane -p -t plov; fi
        return
    fi
    tm capture-pane -p -e -t plov | KEEP=${1:-} /usr/bin/perl -CSD -Mutf8 -ne '
        BEGIN { $in = 0 }
        my $o = "";
        while (/\G(\e\[[0-9;:]*[A-Za-z]|[\x0e\x0f]|.)/gs) {
            my $t = $1;
            if ($t eq "\x0e") { $in = 1 }
            elsif ($t eq "\x0f") { $in = 0 }
            elsif (length($t) > 1) { $o .= $t if $ENV{KEEP} }
            else { $t =~ tr/jklmnqtuvwx/┘┐┌└┼─├┤┴┬│/ if $in; $o .= $t }
        }
        $o =~ s/ +$//mg unless $ENV{KEEP};
        print $o'
}
# The pane as text (UTF-8), one line per row.
screen() { as_drawn; }
# Row r (0 to 24) of the pane, as text or with its colour sequences.
row() { screen | sed -n "$(($1 + 1))p"; }
row_e() { as_drawn keep | sed -n "$(($1 + 1))p"; }

fail() {
    echo "FAIL: $*"
    echo "---- screen ----"
    screen 2>/dev/null
    exit 1
}

# The shell in the pane; everything after it is typed into it. Extra
# arguments are environment settings for the shell and so for the program.
start_shell() {
    tm new-session -d -s plov -x 80 -y 25 -c "$work" \
        "env -u COMSPEC LC_ALL=C.UTF-8 $* PS1='$ ' bash --norc --noprofile -i" ||
        { echo "tmux cannot start: skipped"; exit 77; }
    tm set-option -t plov status off >/dev/null
    # Everything the program sends to the terminal, for what the pane shows
    # only for a moment (the import window, notices before work).
    tm pipe-pane -t plov -o "cat >> '$work.out'"
    tm send-keys -t plov "echo SHELL-PRET" Enter
    wait_for "SHELL-PRET" || fail "the shell did not start"
}

start_program() {
    tm send-keys -t plov "'$bin'; echo STATUT=\$?" Enter
    wait_for "P L O V E N - B A S E" || fail "the program did not start"
}

keys() { tm send-keys -t plov "$@"; }
type_text() { tm send-keys -t plov -l "$1"; }

# Polls the pane until a condition holds: up to a minute, or $2 tenths of a
# second. The bound only ends a run that went wrong: a check never relies on
# something not having happened yet within it.
patience=600
wait_for() {  # wait_for <fixed text anywhere on the pane> [tenths]
    local i
    for ((i = 0; i < ${2:-$patience}; i++)); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
wait_gone() {  # wait_gone <text> [tenths]: until the pane no longer shows it
    local i
    for ((i = 0; i < ${2:-$patience}; i++)); do
        screen | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    return 1
}
wait_row() {  # wait_row <row> <text the row must contain> [tenths]
    local i
    for ((i = 0; i < ${3:-$patience}; i++)); do
        [[ $(row "$1") == *"$2"* ]] && return 0
        sleep 0.1
    done
    return 1
}
wait_file() {  # wait_file <path> [tenths]
    local i
    for ((i = 0; i < ${2:-$patience}; i++)); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
wait_no_file() {  # wait_no_file <path> [tenths]: until it is gone (an import's capture)
    local i
    for ((i = 0; i < ${2:-$patience}; i++)); do
        [ -e "$1" ] || return 0
        sleep 0.1
    done
    return 1
}

# How many typed bytes wait unread on the pane's tty.
unread_bytes() {  # unread_bytes tty
    /usr/bin/python3 - "$1" <<'PY'
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0])
PY
}

# Until the program has read every byte typed into the pane: for a key
# that must reach it before what comes next, and that shows nothing.
wait_keys_read() {  # wait_keys_read [tenths]
    local tty i
    tty=$(tm display-message -p -t plov '#{pane_tty}')
    for ((i = 0; i < ${1:-$patience}; i++)); do
        [ "$(unread_bytes "$tty")" = 0 ] && return 0
        sleep 0.1
    done
    return 1
}

# Until the program has read every byte typed into the pane and waits for
# the next key without a time limit: whatever it does with those keys is
# done, so that a check that something did not happen can follow.
wait_idle() {
    local i pid tty sc
    pid=$(pgrep -P "$(tm display-message -p -t plov '#{pane_pid}')" -x plovbase) || return 1
    tty=$(tm display-message -p -t plov '#{pane_tty}')
    for ((i = 0; i < patience; i++)); do
        # poll(2) with no timeout (x86-64: call 7, third argument -1); where
        # that cannot be read, asleep in a poll.
        sc=$(cat "/proc/$pid/syscall" 2>/dev/null)
        if [[ $sc == "7 "*" 0xffffffff "* ]] ||
            { [ "$(uname -m)" != x86_64 ] && [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = do_sys_poll ]; }; then
            [ "$(unread_bytes "$tty")" = 0 ] && return 0
        fi
        sleep 0.1
    done
    return 1
}

# expect_row <row> <text>: the row holds the text (fixed string). Both
# checks poll for a moment, as a frame may reach the pane in pieces.
expect_row() {
    wait_row "$1" "$2" || fail "row $1: expected '$2', got '$(row "$1")'"
}
# The row as it must be, from column <col> on (text cut to its length).
expect_at() {  # expect_at <row> <col> <text>
    local i r
    for ((i = 0; i < patience; i++)); do
        r=$(row "$1")
        [[ ${r:$2:${#3}} == "$3" ]] && return 0
        sleep 0.1
    done
    fail "row $1 col $2: expected '$3', got '${r:$2:${#3}}'"
}

# The status row: "│ " + text cut or padded to 65 + "│ [F1]:AIDE │".
status_is() {
    local t=${1:0:65}
    while ((${#t} < 65)); do t+=" "; done
    wait_row 24 "│ $t│ [F1]:AIDE │" || fail "status row: expected '$1', got '$(row 24)'"
}

# The desktop's status row: date, time, [F2] (the news list's own row also
# holds "[F2] │", so the date and time are what tells them apart).
wait_menu() {
    local i re='^│ [0-9]{2}/[0-9]{2}/[0-9]{2} │ [0-9]{2}:[0-9]{2} │ \[F2\] │ +│ \[F1\]:AIDE │$'
    for ((i = 0; i < ${1:-$patience}; i++)); do
        [[ $(row 24) =~ $re ]] && return 0
        sleep 0.1
    done
    fail "no desktop status row"
}

# True when the output sent to the terminal so far held a text (the pipe
# may lag a little behind the pane): sent <text> [tenths].
sent() {
    local i
    for ((i = 0; i < ${2:-$patience}; i++)); do
        grep -qaF -- "$1" "$work.out" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# lit <row> <frame character> <text>: true when the text on that row is
# drawn in another colour than the frame to its left, i.e. highlighted (the
# colour changes between the frame and the text; a plain row keeps the
# window's colour up to its text).
lit() {
    local line seg
    line=$(row_e "$1")
    seg=${line#*"$2"}
    seg=${seg%%"$3"*}
    [[ $seg == *$'\e['* ]]
}
wait_lit() {  # wait_lit <row> <frame character> <text>
    local i
    for ((i = 0; i < patience; i++)); do
        lit "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Table contents through an independent reader of dBASE III files.
dbf() {  # dbf <table file> <python expression on the list of records r>
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, dbfread
r = list(dbfread.DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict"))
print(eval(sys.argv[2]))
PY
}
have_dbfread() { /usr/bin/python3 -c 'import dbfread' 2>/dev/null; }

# Bytes of a file against the bytes printf makes of a format.
expect_bytes() {  # expect_bytes <file> <printf format> [what]
    printf "$2" >"$work.expected"
    cmp -s "$1" "$work.expected" || {
        echo "expected:"; od -c "$work.expected" | head -20
        echo "got:"; od -c "$1" 2>&1 | head -20
        fail "${3:-$1}: bytes differ"
    }
}

# trace_writes <pid> <file> <inject>: attaches strace to the program, to act
# on its pwrite64 calls to <file> as <inject> says (strace's -e inject=
# value), and waits until it is attached; $tracer is the tracer's process.
# Where ptrace is not allowed the script is skipped (77).
trace_writes() {
    strace -o "$work.strace" -P "$2" -e trace=pwrite64 -e inject=pwrite64:"$3" -p "$1" \
        2>"$work.strace.err" &
    tracer=$!
    local i
    for ((i = 0; i < 600; i++)); do
        grep -q "attached" "$work.strace.err" 2>/dev/null && return 0
        kill -0 $tracer 2>/dev/null || break
        sleep 0.1
    done
    grep -q "attached" "$work.strace.err" && return 0
    cat "$work.strace.err"
    echo "strace cannot attach to the program (ptrace restricted): skipped"
    exit 77
}
