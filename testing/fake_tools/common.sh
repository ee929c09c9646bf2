# Shared part of the fake tools. The installer puts `tool`, `state` (where calls and answers
# live) and `home` (the test's per-user folder) above this text: the runner gives children one
# environment for the whole test program, so nothing here may come from it.
PATH=/usr/bin:/bin
export PATH

# One line per call: the tool's name and each argument, separated by the unit separator. The line
# is built first and appended in one write, so tools running at once never interleave their lines.
log_call() {
    us=$(printf '\037')
    line=$tool
    for a in "$@"; do line="$line$us$a"; done
    printf '%s' "$line
" >> "$state/calls.log"
}

# Answers from state/responses/<tool>/<key>.{out,err,rc,hang}; returns 1 when none is set.
respond() {
    base="$state/responses/$tool/$1"
    if [ ! -e "$base.out" ] && [ ! -e "$base.err" ] && [ ! -e "$base.rc" ] && [ ! -e "$base.hang" ]; then
        return 1
    fi
    [ -e "$base.out" ] && cat "$base.out"
    [ -e "$base.err" ] && cat "$base.err" >&2
    if [ -e "$base.hang" ]; then hang; fi
    rc=0
    [ -e "$base.rc" ] && rc=$(cat "$base.rc")
    exit "$rc"
}

# Records the pid of the tool's helper child; renamed into place, so a reader never sees half of it.
note_child() {
    printf '%s\n' "$1" > "$state/$tool.child.tmp"
    mv -f "$state/$tool.child.tmp" "$state/$tool.child"
}

# Runs until killed, through a child of its own so that only a kill of the whole tree ends both.
hang() {
    sleep 100000 &
    note_child "$!"
    wait
    exit 0
}

option() {
    if [ -e "$state/$1" ]; then cat "$state/$1"; else printf '%s' "$2"; fi
}
