# Fake iPhone helper: started as `vepra_location --udid U --connect lockdown|userspace|tunneld`,
# it answers the helper's line protocol as the real one does, each request after helper.delay
# seconds (what the phone's reply takes), and records what the phone was told in
# state/helper.log.<U>, one line per request the phone took: "<ms since epoch> set <lat> <lng>",
# "<ms> clear", "<ms> play <file> <from>", "<ms> stop".
#
# Options: helper.ready.delay (seconds to connect); helper.fail (an error kind: it prints the
# failed event and exits 1 instead of ready); helper.error.<op> (an error kind that op answers;
# helper.error.<op>.once makes it the next one only); helper.play.seconds (a play is played out
# after that many seconds, with the done event; default: never); helper.play.fails (an error
# kind: after helper.play.seconds the play fails with it instead, and the helper ends when it is
# tunnel_lost).
log_call "$@"
udid=
connect=
while [ $# -gt 0 ]; do
    case "$1" in
        --udid) udid=$2; shift 2 ;;
        --connect) connect=$2; shift 2 ;;
        *) printf '{"event":"failed","error":"bad_request","text":"unknown argument %s"}\n' "$1"; exit 1 ;;
    esac
done
printf '%s\n' "$$" > "$state/helper.pid.tmp"
mv -f "$state/helper.pid.tmp" "$state/helper.pid"
printf '%s %s\n' "$(date +%s%3N)" "$connect" >> "$state/helper.starts.$udid"

sleep "$(option helper.ready.delay 0)"
failure=$(option helper.fail "")
if [ -n "$failure" ]; then
    printf '{"event":"failed","error":"%s","text":"%s"}\n' "$failure" "the phone said no"
    exit 1
fi
printf '{"event":"ready"}\n'

told() {
    printf '%s %s\n' "$(date +%s%3N)" "$*" >> "$state/helper.log.$udid"
}

# The value of a key in a one-line JSON object: a number, or a string without quotes in it.
field() {
    printf '%s' "$2" | sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p"
}

player=
while IFS= read -r line; do
    id=$(field id "$line")
    op=$(field op "$line")
    sleep "$(option helper.delay 0)"
    kind=$(option "helper.error.$op" "")
    if [ -e "$state/helper.error.$op.once" ]; then
        kind=$(cat "$state/helper.error.$op.once")
        rm -f "$state/helper.error.$op.once"
    fi
    if [ -n "$kind" ]; then
        printf '{"id":%s,"error":"%s","text":"%s failed"}\n' "$id" "$kind" "$op"
        [ "$kind" = tunnel_lost ] && exit 1
        continue
    fi
    # Every request ends the play under way first, as the real helper's do.
    case "$op" in
        set|clear|play|stop|bye)
            [ -n "$player" ] && kill "$player" 2>/dev/null
            player=
            ;;
    esac
    case "$op" in
        set) told set "$(field lat "$line")" "$(field lng "$line")" ;;
        clear) told clear ;;
        play)
            told play "$(field gpx "$line")" "$(field from "$line")"
            seconds=$(option helper.play.seconds "")
            fails=$(option helper.play.fails "")
            if [ -n "$seconds" ] && [ -n "$fails" ]; then
                # As the real helper: the failed event, and its end when the tunnel went.
                ( sleep "$seconds"; printf '{"event":"failed","error":"%s","text":"the play failed"}\n' "$fails"
                  [ "$fails" = tunnel_lost ] && kill "$$" ) &
                player=$!
            elif [ -n "$seconds" ]; then
                ( sleep "$seconds"; printf '{"event":"done"}\n' ) &
                player=$!
            fi
            ;;
        stop)
            told stop
            ;;
        bye)
            printf '{"id":%s,"ok":true}\n' "$id"
            exit 0
            ;;
        *)
            printf '{"id":%s,"error":"bad_request","text":"unknown op"}\n' "$id"
            continue
            ;;
    esac
    printf '{"id":%s,"ok":true}\n' "$id"
done
exit 0
