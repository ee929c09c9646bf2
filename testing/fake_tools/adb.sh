# Fake adb client: answers as adb 1.0.41 does for the commands the app runs.
log_call "$@"

# Lines of `devices -l` after the heading, as set by the test.
devices_file="$state/adb.devices"

# A phone's state as `devices -l` lists it; "no permissions" is two words, and its line says why
# in brackets ("no permissions (<reason>); see [<address>]", diagnose_usb.cpp).
device_state() {
    [ -e "$devices_file" ] || return 1
    while read -r serial st rest; do
        if [ "$serial" = "$1" ]; then
            case "$st $rest" in "no permissions"*) printf 'no permissions' ;; *) printf '%s' "$st" ;; esac
            return 0
        fi
    done < "$devices_file"
    return 1
}

# Why a phone without permission cannot be opened: the bracketed reason of its line, if any.
permission_reason() {
    sed -n "s/^$1[[:space:]]*no permissions (\([^)]*\)).*/\1/p" "$devices_file" | head -n 1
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
        # What the server answers for a phone it cannot use (transport.cpp, acquire_one_transport).
        case "$st" in
            device) ;;
            unauthorized)
                printf "error: device unauthorized.\nThis adb server's \$ADB_VENDOR_KEYS is not set\nTry 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.\n" >&2
                exit 1 ;;
            "no permissions")
                # UsbNoPermissionsLongHelpText (diagnose_usb.cpp).
                reason=$(permission_reason "$serial")
                printf 'error: insufficient permissions for device%s\nSee [http://developer.android.com/tools/device.html] for more information\n' \
                    "${reason:+: $reason}" >&2
                exit 1 ;;
            *)
                printf 'error: device %s\n' "$st" >&2
                exit 1 ;;
        esac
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
