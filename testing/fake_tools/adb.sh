# Fake adb client: answers as adb 1.0.41 does for the commands the app runs.
log_call "$@"

# Lines of `devices -l` after the heading, as set by the test.
devices_file="$state/adb.devices"

device_state() {
    [ -e "$devices_file" ] || return 1
    while read -r serial st rest; do
        if [ "$serial" = "$1" ]; then printf '%s' "$st"; return 0; fi
    done < "$devices_file"
    return 1
}

case "$1" in
    version)
        respond version
        printf 'Android Debug Bridge version 1.0.41\nVersion %s\nInstalled as %s\n' \
            "$(option adb.version 35.0.2-12147458)" "$0"
        exit 0
        ;;
    devices)
        respond devices
        printf 'List of devices attached\n'
        [ -e "$devices_file" ] && cat "$devices_file"
        printf '\n'
        exit 0
        ;;
    -s)
        serial=$2
        shift 2
        # Real adb 1.0.41: "forward" says it as the client, "shell" as the server does.
        if ! st=$(device_state "$serial"); then
            if [ "$1" = forward ]; then
                printf "adb: error: device '%s' not found\n" "$serial" >&2
            else
                printf "error: device '%s' not found\n" "$serial" >&2
            fi
            exit 1
        fi
        if [ "$st" != device ]; then
            printf 'error: device %s\n' "$st" >&2
            exit 1
        fi
        case "$1 $2 $3" in
            "shell getprop ro.build.version.release")
                respond "getprop-$serial"
                printf '%s\n' "$(option "adb.release.$serial" 14)"
                exit 0
                ;;
            "shell pm list")
                respond "pm-$serial"
                # pm filters by substring and prints one "package:" line per match.
                if [ -e "$state/adb.packages.$serial" ]; then
                    grep -F -- "$5" "$state/adb.packages.$serial" | sed 's/^/package:/'
                fi
                exit 0
                ;;
            "forward tcp:0 tcp:8765")
                respond "forward-$serial"
                printf '%s\n' "$(option adb.forward.port 41235)"
                exit 0
                ;;
            "forward --remove "*)
                respond "unforward-$serial"
                exit 0
                ;;
            "shell am start")
                respond "am-start-$serial"
                printf 'Starting: Intent { cmp=%s }\n' "$5"
                exit 0
                ;;
            "shell am broadcast")
                respond "am-broadcast-$serial"
                printf 'Broadcasting: Intent { act=%s flg=0x400000 (has extras) }\n' "$5"
                # The companion app answers with its state once its server listens: always, never,
                # or from broadcast number adb.companion.listening.after on.
                count_file="$state/adb.broadcasts.$serial"
                count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
                printf '%s' "$count" > "$count_file"
                listening=$(option adb.companion.listening true)
                after=$(option adb.companion.listening.after 0)
                if [ "$after" -gt 0 ] && [ "$count" -ge "$after" ]; then listening=true; fi
                if [ "$listening" = true ]; then
                    printf 'Broadcast completed: result=-1, data="{"listening":true}"\n'
                else
                    printf 'Broadcast completed: result=0\n'
                fi
                exit 0
                ;;
        esac
        ;;
esac
printf 'adb: unknown command %s\n' "$1" >&2
exit 1
