# Fake pymobiledevice3: answers as the real command line does for the commands the app runs.
log_call "$@"

click_usage() {
    printf 'Usage: pymobiledevice3 %s [OPTIONS] %s\nTry '\''pymobiledevice3 %s -h'\'' for help.\n\nError: %s\n' \
        "$1" "$2" "$1" "$3" >&2
    exit 2
}

# One coloredlogs record on standard error, as the real tool logs: it reports the failures it
# knows this way and still exits 0.
log_record() {
    printf '%s fakehost pymobiledevice3.__main__[%s] %s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$$" "$1" "$2" >&2
}

fail_logged() {
    log_record ERROR "$1"
    exit 0
}

# A phone the test made unreachable answers every command with its error (state/pmd3.fail.<U>).
device_guard() {
    if [ -e "$state/pmd3.fail.$1" ]; then fail_logged "$(cat "$state/pmd3.fail.$1")"; fi
}

# After a phone restarts its developer disk image is gone: developer services are refused until
# `mounter auto-mount` (state/unmounted.<U>).
require_image() {
    if [ -e "$state/unmounted.$1" ]; then
        log_record ERROR "Failed to start service. Possible reasons are:
- If you were trying to access a developer service (developer subcommand):
    - Make sure the DeveloperDiskImage/PersonalizedImage is mounted via:
      > python3 -m pymobiledevice3 mounter auto-mount"
        exit 0
    fi
}

# Seconds from the first to the last track point's time: how long the tool plays the file.
track_seconds() {
    first=$(grep -o '<time>[^<]*' "$1" | head -n 1 | cut -c7-)
    last=$(grep -o '<time>[^<]*' "$1" | tail -n 1 | cut -c7-)
    if [ -z "$first" ]; then printf '0'; return; fi
    a=$(date -u -d "$first" +%s.%N)
    b=$(date -u -d "$last" +%s.%N)
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b - a }'
}

# From iOS 17 the phone keeps a simulated position only while the process that set it lives.
# Each set or play that takes the phone over notes whether the one before it still held it then
# ("overlap") or had already ended ("gap"), and becomes the holder.
take_over() {
    holder="$state/set.holder.$1"
    if [ -e "$holder" ]; then
        before=$(cat "$holder")
        if [ -r "/proc/$before/stat" ] && [ "$(cut -d' ' -f3 "/proc/$before/stat")" != Z ]; then
            printf 'overlap\n' >> "$state/set.handover.$1"
        else
            printf 'gap\n' >> "$state/set.handover.$1"
        fi
    fi
    printf '%s\n' "$$" > "$holder.tmp"
    mv -f "$holder.tmp" "$holder"
}

# The two INFO records the tool logs for each point of a track.
log_points() {
    grep -o '<trkpt lat="[^"]*" lon="[^"]*"' "$1" | sed 's/<trkpt lat="\([^"]*\)" lon="\([^"]*\)"/\1 \2/' |
        while read -r lat lng; do
            log_record INFO "waiting for 1.000s"
            log_record INFO "set location to $lat $lng"
        done
}

# Plays until the test writes state/play.<n>.release, then ends with the code written there
# (an empty file means 0) and the text of play.<n>.release-err on standard error.
wait_gate() {
    while [ ! -e "$state/play.$1.release" ]; do sleep 0.02; done
    [ -e "$state/play.$1.release-err" ] && cat "$state/play.$1.release-err" >&2
    rc=$(cat "$state/play.$1.release")
    exit "${rc:-0}"
}

# Notes when a set gave the phone its position: milliseconds since the epoch, latitude, longitude.
record_set() {
    printf '%s %s %s\n' "$(date +%s%3N)" "$2" "$3" >> "$state/set.log.$1"
}

# Waits as the tool does once it holds a position (osu/posix_util.py, Posix.wait_return): it prints
# its prompt with print(), which Python keeps in a buffer on a pipe unless PYTHONUNBUFFERED is set,
# and waits for SIGINT or SIGTERM; SIGTERM ends it at once, the buffer unwritten (exit 143). On
# Windows (pmd3.os windows; osu/win_util.py) it asks with input(), which flushes, and waits for a
# line. With set.dies.after it ends that many seconds later as the tool does when the connection to
# the phone is cut: __main__._report logs ConnectionTerminatedError's text (or set.dies.text), then
# exit 1.
wait_return() {
    helper=$1
    if [ "$(option pmd3.os linux)" = windows ]; then
        printf 'Press ENTER to exit>\n'
        read -r _ || true
        kill "$helper" 2>/dev/null
        exit 0
    fi
    trap 'kill "$helper" 2>/dev/null; exit 143' TERM
    trap 'kill "$helper" 2>/dev/null; exit 130' INT
    if [ -n "$PYTHONUNBUFFERED" ]; then
        printf '%s\n' "Press Ctrl+C to send a SIGINT or use 'kill' command to send a SIGTERM"
    fi
    dies=$(option set.dies.after '')
    # set.dies.once: only the first set to read it dies.
    [ -e "$state/set.dies.once" ] && rm -f "$state/set.dies.after"
    if [ -n "$dies" ]; then
        sleep "$dies"
        printf '%s\n' "$(date +%s%3N)" > "$state/set.died.$udid"
        log_record ERROR "$(option set.dies.text 'Connection was terminated abruptly.')"
        log_record INFO "Run again with -v for the full traceback (include it when reporting an issue)"
        kill "$helper" 2>/dev/null
        exit 1
    fi
    wait "$helper"
    exit 0
}

# developer [dvt] simulate-location <verb> (--udid|--tunnel) <U> ...
simulate() {
    if [ "$2" = "dvt" ]; then
        form=tunnel; group="developer dvt simulate-location"; verb=$4; shift 4
    else
        form=udid; group="developer simulate-location"; verb=$3; shift 3
    fi
    flag=$1; udid=$2
    [ "$flag" = "--$form" ] || click_usage "$group $verb" "" "No such option: $flag"
    shift 2
    device_guard "$udid"
    require_image "$udid"
    case "$verb" in
        set)
            [ "$1" = "--" ] && shift
            [ $# -eq 2 ] || click_usage "$group set" "LATITUDE LONGITUDE" "Missing argument 'LONGITUDE'."
            respond "set-$udid"
            # Reaching the phone takes a moment (set.delay seconds) before the position is set.
            sleep "$(option set.delay 0)"
            # Holds the position until ENTER or the end of its input, with a helper child as the
            # real tool has its connection.
            sleep 100000 &
            note_child "$!"
            # The position is set before the prompt; from iOS 17 it lives only while this does.
            [ "$form" = tunnel ] && take_over "$udid"
            record_set "$udid" "$1" "$2"
            [ "$form" = tunnel ] && wait_return "$!"
            printf 'Press ENTER to exit>\n'
            read -r _ || true
            kill "$!" 2>/dev/null
            exit 0
            ;;
        play)
            mode=$(option play.mode part)
            file=$1
            [ -n "$file" ] || click_usage "$group play" "FILENAME" "Missing argument 'FILENAME'."
            [ -f "$file" ] || click_usage "$group play" "FILENAME" "Invalid value for 'FILENAME': File '$file' does not exist."
            cp "$file" "$state/played.gpx"
            if [ "$form" = udid ] && [ "$mode" != part ]; then
                [ $# -ge 2 ] || click_usage "$group play" "FILENAME TIMING_RANDOMNESS_RANGE" \
                    "Missing argument 'TIMING_RANDOMNESS_RANGE'."
                case "$2" in *[!0-9]*|'') click_usage "$group play" "FILENAME TIMING_RANDOMNESS_RANGE" \
                    "Invalid value for 'TIMING_RANDOMNESS_RANGE': '$2' is not a valid integer.";; esac
                shift
            fi
            [ $# -le 1 ] || click_usage "$group play" "FILENAME" "Got unexpected extra argument ($2)"
            # Each accepted play keeps its own copy of the track and its pid, numbered from 1.
            n=$(( $(option play.count 0) + 1 ))
            cp "$file" "$state/played.$n.gpx"
            printf '%s\n' "$$" > "$state/play.$n.pid"
            # Counted last, so a test that sees the count finds the track and the pid.
            printf '%s' "$n" > "$state/play.count.tmp"
            mv "$state/play.count.tmp" "$state/play.count"
            respond "play-$udid"
            [ "$form" = tunnel ] && take_over "$udid"
            # Two INFO records for each point, as many as the test asks at once (play.noise).
            noise=$(option play.noise 0)
            if [ "$noise" -gt 0 ]; then
                stamp="$(date '+%Y-%m-%d %H:%M:%S') fakehost pymobiledevice3.__main__[$$]"
                awk -v n="$noise" -v s="$stamp" 'BEGIN { for (i = 0; i < n; i++) {
                    printf "%s INFO waiting for 1.000s\n%s INFO set location to 52.%07d 4.8900000\n", s, s, i } }' >&2
            fi
            # The real tool needs a moment to reach the phone before the track starts.
            sleep "$(option play.delay 0)"
            log_record INFO "set location to the track's first point"
            seconds=$(option play.seconds 0)
            case "$seconds" in
                track) log_points "$file"; sleep "$(track_seconds "$file")" ;;
                gate) wait_gate "$n" ;;
                *) sleep "$seconds" ;;
            esac
            if [ "$form" = tunnel ] && [ "$mode" = no-exit ]; then hang; fi
            exit 0
            ;;
        clear)
            [ $# -eq 0 ] || click_usage "$group clear" "" "Got unexpected extra argument ($1)"
            respond "clear-$udid"
            exit 0
            ;;
    esac
    click_usage "$group" "COMMAND [ARGS]..." "No such command '$verb'."
}

case "$1 $2" in
    "version "*)
        respond version
        printf '%s\n' "$(option pmd3.version 4.14.6)"
        exit 0
        ;;
    "usbmux list")
        respond usbmux-list
        printf '[]\n'
        exit 0
        ;;
    "amfi developer-mode-status")
        [ "$3" = "--udid" ] || click_usage "amfi developer-mode-status" "" "Missing option '--udid'."
        device_guard "$4"
        respond "amfi-$4"
        printf 'true\n'
        exit 0
        ;;
    "mounter auto-mount")
        case "$3" in --udid|--tunnel) ;; *) click_usage "mounter auto-mount" "" "Missing option '--udid'.";; esac
        udid=$4
        device_guard "$udid"
        respond "mount-$udid"
        if [ -e "$state/mounted.$udid" ] && [ ! -e "$state/unmounted.$udid" ]; then
            # Releases before 4.20 log this at ERROR level and exit 0.
            fail_logged "DeveloperDiskImage already mounted"
        fi
        rm -f "$state/unmounted.$udid"
        : > "$state/mounted.$udid"
        log_record INFO "DeveloperDiskImage mounted successfully"
        exit 0
        ;;
    "developer simulate-location"|"developer dvt")
        simulate "$@"
        ;;
    "remote tunneld")
        respond tunneld
        # Daemonizing needs a Unix system; on Windows the tool fails at once (pmd3.os).
        if [ "$3" = "-d" ] && [ "$(option pmd3.os linux)" = windows ]; then
            printf 'Traceback (most recent call last):\n  File "tunneld.py", line 52, in cli_tunneld\nNotImplementedError: daemonizing is only supported on unix platforms\n' >&2
            exit 1
        fi
        exit 0
        ;;
esac
click_usage "" "COMMAND [ARGS]..." "No such command '$1'."
