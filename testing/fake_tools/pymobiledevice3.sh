# Fake pymobiledevice3: parses the commands the app runs as the real command line does and answers
# from what the real tool printed (testing/pmd3/transcripts, recorded by
# testing/pmd3/record_transcripts.sh against the pinned release), filled in for this call.
log_call "$@"

# How the tool was started, as its usage lines name it: the fake Python passes it when it runs
# this as `python -m pymobiledevice3`.
prog=${FAKE_PMD3_PROG:-pymobiledevice3}
udid=
file=

# A recorded text with its placeholders filled in.
fill() {
    sed -e "s/@TIME@/$(date '+%Y-%m-%d %H:%M:%S')/g" -e "s/@HOST@/fakehost/g" -e "s/@PID@/$$/g" \
        -e "s#@PROG@#$prog#g" -e "s#@UDID@#$udid#g" -e "s#@FILE@#$file#g"
}

# Answers exactly as the recording <name> did: its output, its error output, its exit code.
replay() {
    fill <"$transcripts/$1.out"
    fill <"$transcripts/$1.err" >&2
    exit "$(cat "$transcripts/$1.rc")"
}

# A usage error as the tool's parser writes it (exit 2): the usage line, the hint, and the
# message in the error box of the recordings (usage-*.err).
usage_error() {
    command=$1 arguments=$2 message=$3
    {
        printf 'Usage: %s %s [OPTIONS] %s\n' "$prog" "$command" "$arguments"
        printf "Try '%s %s -h' for help.\n" "$prog" "$command"
        grep '^╭' "$transcripts/usage-no-such-option.err"
        printf '%s\n' "$message" | fold -s -w 76 | while IFS= read -r line; do printf '│ %-76s │\n' "$line"; done
        grep '^╰' "$transcripts/usage-no-such-option.err"
    } >&2
    exit 2
}

# One log record on standard error in the recorded format ("@TIME@ @HOST@ __main__[@PID@] LEVEL").
log_record() {
    printf '%s fakehost %s[%s] %s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "${3:-__main__}" "$$" "$1" "$2" >&2
}

# A failure the tool knows: its ERROR record, the hint it adds, exit 1 (as the recordings).
fail_logged() {
    log_record ERROR "$1"
    log_record INFO "Run again with -v for the full traceback (include it when reporting an issue)"
    exit 1
}

# A phone the test made unreachable answers every command with its error (state/pmd3.fail.<U>).
device_guard() {
    if [ -e "$state/pmd3.fail.$1" ]; then fail_logged "$(cat "$state/pmd3.fail.$1")"; fi
}

# usbmuxd is not running (state/usbmuxd = missing): what every command that needs it says.
usbmuxd_guard() {
    [ "$(option usbmuxd present)" = missing ] && replay "$1"
    return 0
}

# After a phone restarts its developer disk image is gone: developer services are refused until
# `mounter auto-mount` (state/unmounted.<U>).
require_image() {
    if [ -e "$state/unmounted.$1" ]; then
        log_record ERROR "Failed to start service. Possible reasons are:
- If you were trying to access a developer service (developer subcommand):
    - Make sure the DeveloperDiskImage/PersonalizedImage is mounted via:
      > python3 -m pymobiledevice3 mounter auto-mount"
        exit 1
    fi
}

# The phone's iOS version when the test named it (state/ios.<U>, written with the usbmux list).
ios_of() { option "ios.$1" ""; }

# Whether an iOS version is 17.4 or later, which the tool's own tunnel needs (it opens the
# phone's CoreDeviceProxy service, which 17.0 to 17.3 lack).
ios_has_core_device_proxy() {
    major=${1%%.*}
    rest=${1#*.}
    [ "$rest" = "$1" ] && rest=0
    minor=${rest%%.*}
    [ "$major" -gt 17 ] 2>/dev/null && return 0
    [ "$major" -eq 17 ] 2>/dev/null && [ "${minor:-0}" -ge 4 ] 2>/dev/null
}

# The tunnel service runs while state/tunneld.devices exists (and, when it names one, its
# process lives); the file lists the UDIDs it has a tunnel to.
tunneld_running() {
    [ -e "$state/tunneld.devices" ] || return 1
    [ -e "$state/tunneld.pid" ] || return 0
    kill -0 "$(cat "$state/tunneld.pid")" 2>/dev/null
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
            log_record INFO "waiting for 1.000s" LocationSimulation
            log_record INFO "set location to $lat $lng" LocationSimulation
        done
}

# Plays the track as the tool does (services/dvt/instruments/location_simulation_base.py,
# play_gpx_file): before each timed point after the first it logs "waiting for <d>s" and sleeps d,
# then logs "set location to <lat> <lon>" and sets it, which takes play.set.seconds here (read at
# each point). Nothing makes up for the sets' time, so the track plays that much later with each
# point.
play_paced() {
    last=
    tr -d '\n' < "$1" | sed 's#</trkpt>#\n#g' |
        sed -n 's/.*<trkpt lat="\([^"]*\)" lon="\([^"]*\)".*<time>\([^<]*\)<\/time>.*/\1 \2 \3/p' |
        while read -r lat lng when; do
            now=$(date -u -d "$when" +%s.%N)
            if [ -n "$last" ]; then
                wait_for=$(awk -v a="$last" -v b="$now" 'BEGIN { printf "%.3f", b - a }')
                log_record INFO "waiting for ${wait_for}s" LocationSimulation
                sleep "$wait_for"
            fi
            last=$now
            log_record INFO "set location to $lat $lng" LocationSimulation
            sleep "$(option play.set.seconds 0)"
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

# Waits as the tool does once it holds a position (osu/posix_util.py, osu/win_util.py): on POSIX
# systems it prints its prompt with print(), which Python keeps buffered on a pipe unless
# PYTHONUNBUFFERED is set (set-prompt-buffered/-unbuffered), and waits for SIGINT or SIGTERM;
# on Windows it asks with input(), which flushes, and waits for a line. With set.dies.after it
# ends that many seconds later as the tool does when the connection to the phone is cut:
# __main__._report logs the error's text (ConnectionTerminatedError's, or set.dies.text), exit 1.
wait_return() {
    # A helper child, as the real tool has its connection: only a kill of the whole tree ends both.
    sleep 100000 &
    helper=$!
    note_child "$helper"
    if [ "$(option pmd3.os linux)" = windows ]; then
        cat "$transcripts/set-prompt-windows.out"
        read -r _ || true
        kill "$helper" 2>/dev/null
        exit 0
    fi
    trap 'kill "$helper" 2>/dev/null; exit 143' TERM
    trap 'kill "$helper" 2>/dev/null; exit 130' INT
    if [ -n "$PYTHONUNBUFFERED" ]; then cat "$transcripts/set-prompt-unbuffered.out"; fi
    dies=$(option set.dies.after '')
    # set.dies.once: only the first set to read it dies.
    [ -e "$state/set.dies.once" ] && rm -f "$state/set.dies.after"
    if [ -n "$dies" ]; then
        # In the background, so a signal is answered at once.
        sleep "$dies" &
        wait "$!"
        printf '%s\n' "$(date +%s%3N)" > "$state/set.died.$udid"
        kill "$helper" 2>/dev/null
        fail_logged "$(option set.dies.text 'Connection was terminated abruptly.')"
    fi
    wait "$helper"
    exit 0
}

# The device options every command the app runs takes (cli/cli_common.py), then its own
# arguments. Sets udid, tunnel, userspace, positional (newline-separated) and npos.
parse_device_command() {
    command=$1 arguments=$2 extra_flags=$3
    shift 3
    udid= tunnel= userspace= rsd= native= positional= npos=0 options=1
    while [ $# -gt 0 ]; do
        if [ "$options" = 1 ]; then
            case "$1" in
                --) options=0; shift; continue ;;
                --udid|--tunnel|--usbmux)
                    [ $# -ge 2 ] || usage_error "$command" "$arguments" "Option '$1' requires an argument."
                    case "$1" in --udid) udid=$2 ;; --tunnel) tunnel=$2 ;; esac
                    shift 2; continue ;;
                --udid=*) udid=${1#--udid=}; shift; continue ;;
                --tunnel=*) tunnel=${1#--tunnel=}; shift; continue ;;
                --rsd)
                    [ $# -ge 3 ] || usage_error "$command" "$arguments" "Option '--rsd' requires 2 arguments."
                    rsd=1; shift 3; continue ;;
                --userspace) userspace=1; shift; continue ;;
                --native) native=1; shift; continue ;;
                --mobdev2|--no-mobdev2) shift; continue ;;
                -h|--help) printf 'Usage: %s %s [OPTIONS] %s\n' "$prog" "$command" "$arguments"; exit 0 ;;
                -?*)
                    case " $extra_flags " in *" $1 "*) shift; continue ;; esac
                    usage_error "$command" "$arguments" "No such option: $1" ;;
            esac
        fi
        positional="$positional$1
"
        npos=$((npos + 1))
        shift
    done
    sources=0
    for s in "$rsd" "$tunnel" "$userspace" "$native"; do [ -n "$s" ] && sources=$((sources + 1)); done
    # Checked once the arguments are read, when the tool resolves the device (usage-exclusive).
    exclusive=$sources
    # --tunnel names the phone for the tunnel form.
    [ -n "$tunnel" ] && udid=${tunnel%%:*}
    return 0
}

nth() { printf '%s' "$positional" | sed -n "$1p"; }

is_number() {
    printf '%s' "$1" | grep -Eq '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$'
}

check_exclusive() {
    if [ "$exclusive" -gt 1 ]; then
        usage_error "$1" "$2" "Illegal usage: --rsd, --tunnel, --userspace and --native are mutually exclusive."
    fi
}

# Reaches the phone the way the options say, failing as the tool does when it cannot.
reach_device() {
    version=$(ios_of "$udid")
    if [ -n "$tunnel" ]; then
        # --tunnel asks the tunnel service (tunnel-set-no-tunneld, tunnel-set-not-listed).
        tunneld_running || replay tunnel-set-no-tunneld
        grep -qx "$udid" "$state/tunneld.devices" || replay tunnel-set-not-listed
    else
        usbmuxd_guard userspace-set-no-usbmuxd
        if [ -n "$userspace" ] && [ -n "$version" ] && ! ios_has_core_device_proxy "$version"; then
            # What establish_userspace_rsd says for a phone without CoreDeviceProxy (remote/userspace_tunnel.py).
            fail_logged "No-root userspace tunnel unavailable: the device exposes no CoreDeviceProxy lockdown service (needs iOS 17.4+) and no RemotePairing service was found over bonjour. Enable Wi-Fi for the device and host on the same network, or run a privileged kernel tunnel via \`pymobiledevice3 remote tunneld\`."
        fi
    fi
    device_guard "$udid"
}

# developer [dvt] simulate-location <verb> [device options] ...
simulate() {
    if [ "$2" = "dvt" ]; then
        form=dvt; group="developer dvt simulate-location"; verb=$4; shift 4
    else
        form=plain; group="developer simulate-location"; verb=$3; shift 3
    fi
    case "$verb" in
        set)
            parse_device_command "$group set" "{latitude} {longitude}" "" "$@"
            [ "$npos" -ge 1 ] || usage_error "$group set" "{latitude} {longitude}" "Missing argument 'latitude'."
            [ "$npos" -ge 2 ] || usage_error "$group set" "{latitude} {longitude}" "Missing argument 'longitude'."
            [ "$npos" -le 2 ] || usage_error "$group set" "{latitude} {longitude}" "Got unexpected extra argument(s) ($(nth 3))"
            for name in latitude longitude; do
                value=$(nth $([ $name = latitude ] && echo 1 || echo 2))
                is_number "$value" || usage_error "$group set" "{latitude} {longitude}" \
                    "Invalid value for '$name': Input should be a valid number, unable to parse string as a number"
            done
            check_exclusive "$group set" "{latitude} {longitude}"
            reach_device
            require_image "$udid"
            respond "set-$udid"
            # Reaching the phone takes a moment (set.delay seconds) before the position is set.
            sleep "$(option set.delay 0)"
            record_set "$udid" "$(nth 1)" "$(nth 2)"
            # Before iOS 17 the tool sets the position and ends at once, and the phone keeps it
            # (cli/developer/simulate_location.py: simulate_location_set has no wait_return).
            [ "$form" = plain ] && exit 0
            # The position is set before the prompt; from iOS 17 it lives only while this does.
            take_over "$udid"
            wait_return
            ;;
        play)
            mode=$(option play.mode part)
            if [ "$form" = plain ] && [ "$mode" != part ]; then
                arguments="{filename} {timing_randomness_range}"
            else
                arguments="{filename} [timing_randomness_range]"
            fi
            parse_device_command "$group play" "$arguments" "--disable-sleep --no-disable-sleep" "$@"
            file=$(nth 1)
            [ "$npos" -ge 1 ] || usage_error "$group play" "$arguments" "Missing argument 'filename'."
            [ -f "$file" ] || usage_error "$group play" "$arguments" "Invalid value for 'filename': file '$file' does not exist."
            if [ "$form" = plain ] && [ "$mode" != part ]; then
                [ "$npos" -ge 2 ] || usage_error "$group play" "$arguments" "Missing argument 'timing_randomness_range'."
            fi
            if [ "$npos" -ge 2 ]; then
                if [ "$mode" = part ] && [ "$form" = plain ]; then
                    usage_error "$group play" "$arguments" "Got unexpected extra argument(s) ($(nth 2))"
                fi
                case "$(nth 2)" in *[!0-9]*|'') usage_error "$group play" "$arguments" \
                    "Invalid value for 'timing_randomness_range': '$(nth 2)' is not a valid integer.";; esac
            fi
            [ "$npos" -le 2 ] || usage_error "$group play" "$arguments" "Got unexpected extra argument(s) ($(nth 3))"
            check_exclusive "$group play" "$arguments"
            reach_device
            require_image "$udid"
            cp "$file" "$state/played.gpx"
            # Each accepted play keeps its own copy of the track and its pid, numbered from 1.
            n=$(( $(option play.count 0) + 1 ))
            cp "$file" "$state/played.$n.gpx"
            printf '%s\n' "$$" > "$state/play.$n.pid"
            # Counted last, so a test that sees the count finds the track and the pid.
            printf '%s' "$n" > "$state/play.count.tmp"
            mv "$state/play.count.tmp" "$state/play.count"
            respond "play-$udid"
            [ "$form" = dvt ] && take_over "$udid"
            # Two INFO records for each point, as many as the test asks at once (play.noise).
            noise=$(option play.noise 0)
            if [ "$noise" -gt 0 ]; then
                stamp="$(date '+%Y-%m-%d %H:%M:%S') fakehost LocationSimulation[$$]"
                awk -v n="$noise" -v s="$stamp" 'BEGIN { for (i = 0; i < n; i++) {
                    printf "%s INFO waiting for 1.000s\n%s INFO set location to 52.%07d 4.8900000\n", s, s, i } }' >&2
            fi
            # The real tool needs a moment to reach the phone before the track starts.
            sleep "$(option play.delay 0)"
            log_record INFO "set location to the track's first point" LocationSimulation
            seconds=$(option play.seconds 0)
            case "$seconds" in
                track) log_points "$file"; sleep "$(track_seconds "$file")" ;;
                paced) play_paced "$file" ;;
                gate) wait_gate "$n" ;;
                *) sleep "$seconds" ;;
            esac
            # From iOS 17 the tool waits once the track is played (mode no-exit), as it does after a set.
            if [ "$form" = dvt ] && [ "$mode" = no-exit ]; then
                sleep 100000 &
                note_child "$!"
                wait
            fi
            exit 0
            ;;
        clear)
            parse_device_command "$group clear" "" "" "$@"
            [ "$npos" -eq 0 ] || usage_error "$group clear" "" "Got unexpected extra argument(s) ($(nth 1))"
            check_exclusive "$group clear" ""
            reach_device
            # Reaching the phone takes a moment (clear.delay seconds), as a set's does.
            sleep "$(option clear.delay 0)"
            respond "clear-$udid"
            exit 0
            ;;
        -h|--help|'')
            printf 'Usage: %s %s [OPTIONS] COMMAND [ARGS]...\n' "$prog" "$group"
            exit 0 ;;
    esac
    usage_error "$group" "COMMAND [ARGS]..." "No such command '$verb'."
}

# remote tunneld [options]: the tunnel service. It lists the phones in state/tunneld.devices
# (filled from state/tunneld.serves, or from the phones on iOS 17 the test named) on GET /, in
# the shape tunneld/server.py gives, until it is killed.
tunneld() {
    shift 2
    port=$(option tunneld.port 49151) daemonize=
    while [ $# -gt 0 ]; do
        case "$1" in
            -d|--daemonize) daemonize=1 ;;
            --port) port=$2; shift ;;
            --host) shift ;;
            -h|--help) printf 'Usage: %s remote tunneld [OPTIONS]\n' "$prog"; exit 0 ;;
            *) usage_error "remote tunneld" "" "No such option: $1" ;;
        esac
        shift
    done
    respond tunneld
    # It refuses to run without administrator rights (tunneld-not-root, exit 1).
    [ "$(option pmd3.admin yes)" = yes ] || replay tunneld-not-root
    # Daemonizing needs a Unix system; on Windows the tool fails at once (cli/remote.py).
    if [ -n "$daemonize" ] && [ "$(option pmd3.os linux)" = windows ]; then
        printf 'Traceback (most recent call last):\n  File "remote.py", line 149, in cli_tunneld\nNotImplementedError: daemonizing is only supported on unix platforms\n' >&2
        exit 1
    fi
    if [ -e "$state/tunneld.serves" ]; then
        cp "$state/tunneld.serves" "$state/tunneld.devices.tmp"
    else
        for f in "$state"/ios.*; do
            [ -e "$f" ] || continue
            major=$(cut -d. -f1 "$f")
            [ "$major" -ge 17 ] 2>/dev/null && printf '%s\n' "${f##*/ios.}"
        done > "$state/tunneld.devices.tmp"
    fi
    mv -f "$state/tunneld.devices.tmp" "$state/tunneld.devices"
    server='import http.server, json, os, sys
state, port = sys.argv[1], int(sys.argv[2])
class Listing(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/":
            self.send_error(404)
            return
        try:
            with open(os.path.join(state, "tunneld.devices")) as f:
                udids = [line.strip() for line in f if line.strip()]
        except OSError:
            udids = []
        body = json.dumps({u: [{"tunnel-address": "fd00::%x:1" % i, "tunnel-port": 60000 + i, "interface": "utun-fake",
                                "auxiliary-metadata": {}, "origin": None}] for i, u in enumerate(udids)}).encode()
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Listing).serve_forever()'
    if [ -n "$daemonize" ]; then
        # Forks into a session of its own, so it outlives whoever started it (daemonize).
        setsid /usr/bin/python3 -c "$server" "$state" "$port" </dev/null >/dev/null 2>&1 &
        printf '%s\n' "$!" > "$state/tunneld.pid"
        # The caller's runner ends what is left in this group once this exits: go only when the
        # service leads a session of its own (the sixth field of its stat), so it is out of reach.
        until [ "$(cut -d' ' -f6 "/proc/$!/stat" 2>/dev/null)" = "$!" ]; do
            kill -0 "$!" 2>/dev/null || break
        done
        log_record INFO "starting Tunneld 127.0.0.1:$port" pymobiledevice3.cli.remote
        exit 0
    fi
    printf '%s\n' "$$" > "$state/tunneld.pid"
    fill <"$transcripts/tunneld-run.err" | sed -n '1,4p' | sed "s/49151/$port/" >&2
    exec /usr/bin/python3 -c "$server" "$state" "$port"
}

case "$1 $2" in
    "version "*)
        respond version
        printf '%s\n' "${FAKE_PMD3_VERSION:-$(option pmd3.version 4.14.6)}"
        exit 0
        ;;
    "usbmux list")
        usbmuxd_guard usbmux-list-no-usbmuxd
        if [ "$3" = --simple ]; then
            # UDIDs only, without asking the phones (cli/usbmux.py, --simple with --usb or --network).
            case "$4" in --usb) respond usbmux-list-simple-usb ;; --network) respond usbmux-list-simple-network ;; esac
            replay usbmux-list-empty
        fi
        respond usbmux-list
        replay usbmux-list-empty
        ;;
    "lockdown info")
        shift 2
        parse_device_command "lockdown info" "" "" "$@"
        [ "$npos" -eq 0 ] || usage_error "lockdown info" "" "Got unexpected extra argument(s) ($(nth 1))"
        usbmuxd_guard amfi-no-usbmuxd
        device_guard "$udid"
        respond "lockdown-info-$udid"
        # print_json of the lockdown values: sorted keys, four blanks.
        protected=false
        [ -e "$state/passcode.$udid" ] && protected=true
        printf '{\n    "DeviceName": "iPhone",\n    "PasswordProtected": %s,\n    "ProductVersion": "%s",\n    "UniqueDeviceID": "%s"\n}\n' \
            "$protected" "$(ios_of "$udid")" "$udid"
        exit 0
        ;;
    "amfi reveal-developer-mode"|"amfi enable-developer-mode")
        verb=$2
        shift 2
        parse_device_command "amfi $verb" "" "" "$@"
        [ "$npos" -eq 0 ] || usage_error "amfi $verb" "" "Got unexpected extra argument(s) ($(nth 1))"
        check_exclusive "amfi $verb" ""
        usbmuxd_guard amfi-no-usbmuxd
        device_guard "$udid"
        if [ "$verb" = reveal-developer-mode ]; then
            respond "amfi-reveal-$udid"
            : > "$state/revealed.$udid"
            exit 0
        fi
        respond "amfi-enable-$udid"
        # AmfiService.enable_developer_mode: refused while the phone has a passcode.
        [ -e "$state/passcode.$udid" ] && fail_logged "Cannot enable Developer Mode while the device has a passcode set."
        : > "$state/enabled.$udid"
        exit 0
        ;;
    "amfi developer-mode-status")
        shift 2
        parse_device_command "amfi developer-mode-status" "" "" "$@"
        [ "$npos" -eq 0 ] || usage_error "amfi developer-mode-status" "" "Got unexpected extra argument(s) ($(nth 1))"
        check_exclusive "amfi developer-mode-status" ""
        usbmuxd_guard amfi-no-usbmuxd
        device_guard "$udid"
        if [ -e "$state/amfi.untrusted.$udid" ]; then
            # A phone not yet paired: the tool asks it to pair and, while the Trust prompt waits,
            # logs it once and asks again every second with no limit (lockdown.py,
            # LockdownClient._request_pair with pair_timeout None).
            log_record INFO "waiting user pairing dialog..." pymobiledevice3.lockdown
            trap 'exit 143' TERM
            sleep 100000 &
            wait "$!"
            exit 0
        fi
        respond "amfi-$udid"
        printf 'true\n'
        exit 0
        ;;
    "mounter auto-mount")
        shift 2
        parse_device_command "mounter auto-mount" "" "" "$@"
        [ "$npos" -eq 0 ] || usage_error "mounter auto-mount" "" "Got unexpected extra argument(s) ($(nth 1))"
        check_exclusive "mounter auto-mount" ""
        reach_device
        respond "mount-$udid"
        if [ -e "$state/mounted.$udid" ] && [ ! -e "$state/unmounted.$udid" ]; then
            # An image that is already there is what was asked for (mounter auto-mount -h).
            log_record INFO "DeveloperDiskImage already mounted"
            exit 0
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
        tunneld "$@"
        ;;
esac
usage_error "" "COMMAND [ARGS]..." "No such command '$1'."
