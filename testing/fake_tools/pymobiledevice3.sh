# Fake pymobiledevice3: answers as the real command line does for the commands the app runs.
log_call "$@"

click_usage() {
    printf 'Usage: pymobiledevice3 %s [OPTIONS] %s\nTry '\''pymobiledevice3 %s -h'\'' for help.\n\nError: %s\n' \
        "$1" "$2" "$1" "$3" >&2
    exit 2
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
    case "$verb" in
        set)
            [ "$1" = "--" ] && shift
            [ $# -eq 2 ] || click_usage "$group set" "LATITUDE LONGITUDE" "Missing argument 'LONGITUDE'."
            respond "set-$udid"
            printf 'Press Ctrl+C to send stop\n'
            hang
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
            respond "play-$udid"
            sleep "$(option play.seconds 0)"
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
        respond "amfi-$4"
        printf 'true\n'
        exit 0
        ;;
    "developer simulate-location"|"developer dvt")
        simulate "$@"
        ;;
    "remote tunneld")
        respond tunneld
        exit 0
        ;;
esac
click_usage "" "COMMAND [ARGS]..." "No such command '$1'."
