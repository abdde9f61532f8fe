#!/usr/bin/env bash
# A short show on the real desk, as an operator runs one: two displays (the desk on the first,
# the program output on the second; both X screens carry the same name, as two identical
# monitors do), a project opened from the command line, the remote API on with a known token.
# The show is driven through the API and checked where the audience and the operator see it:
# screenshots of both displays, /api/state, the as-run log and the diagnostic log.
#
#   show-scenario.sh <desk binary>        (KVP_SHOW_KEEP=1 keeps the work folder and its pictures)
set -uo pipefail

desk=${1:?usage: show-scenario.sh <desk binary>}
for tool in ffmpeg curl jq import convert Xvfb; do
    command -v "$tool" >/dev/null || { echo "show: SKIP: $tool is not installed"; exit 0; }
done

work=$(mktemp -d)
xvfb=""
desk_pid=""
cleanup() {
    [ -n "$desk_pid" ] && kill "$desk_pid" 2>/dev/null && wait "$desk_pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    if [ "${KVP_SHOW_KEEP:-0}" = 1 ]; then echo "show: work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
check() { # check <what> <command...>
    local what=$1; shift
    if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}

media=$work/media
mkdir -p "$media" "$work/appdata" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export APPDATA=$work/appdata XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
data=$APPDATA/KestruneMarlowenCoVideoPlayer

# Flat grey clips: a screenshot's mean grey level says which one is on air.
clip() { # clip <file> <grey 0-255 as hex> <seconds>
    ffmpeg -v error -y -f lavfi -i "color=c=0x$2$2$2:s=640x360:r=25:d=$3" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$3" \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$1"
}
clip "$media/long.mp4" 40 60
clip "$media/item1.mp4" 60 3
clip "$media/item2.mp4" a0 3
clip "$media/item3.mp4" e0 3
head -c 4000 "$media/long.mp4" > "$media/damaged.mp4"

token=showtoken0123456789abcdefghijklmnopqrstuvw
port=$(( 20000 + RANDOM % 20000 ))
mkdir -p "$XDG_CONFIG_HOME/Orlenby"
cat > "$XDG_CONFIG_HOME/Orlenby/KestruneMarlowenCoVideoPlayer.conf" <<CONF
[Remote]
httpEnabled=true
oscEnabled=false
address=127.0.0.1
httpPort=$port
token=$token
CONF

# Board 0, row 0: the long clip, the damaged clip, a missing file; row 1: a playlist of three
# (the loop switch of its first pad makes the playlist loop).
cat > "$work/Show.tov" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preset Name="Show" SoundBoards="1">
    <Board Name="Main" Rows="2" Columns="3" Color="#12abef">
        <Button Row="1" Column="1" FileName="$media/long.mp4" Color="#505050" Shortcut="" Loop="0"/>
        <Button Row="1" Column="2" FileName="$media/damaged.mp4" Color="#505050" Shortcut="" Loop="0"/>
        <Button Row="1" Column="3" FileName="$media/missing.mp4" Color="#505050" Shortcut="" Loop="0"/>
        <Button Row="2" Column="1" FileName="$media/item1.mp4" Color="#505050" Shortcut="" Loop="1"/>
        <Button Row="2" Column="2" FileName="$media/item2.mp4" Color="#505050" Shortcut="" Loop="0"/>
        <Button Row="2" Column="3" FileName="$media/item3.mp4" Color="#505050" Shortcut="" Loop="0"/>
        <Playlist Number="1" Crossfade="300" Loop="1">
            <Entry Position="1" Row="2" Column="1" FileName="$media/item1.mp4" Duration="3000"/>
            <Entry Position="2" Row="2" Column="2" FileName="$media/item2.mp4" Duration="3000"/>
            <Entry Position="3" Row="2" Column="3" FileName="$media/item3.mp4" Duration="3000"/>
        </Playlist>
    </Board>
    <Output Connector="Other" DisplayName="screen" ScreenName="screen" X="0" Y="0" Width="1280" Height="720" Format="1280x720" Adaptation="Fit to Output"/>
</Preset>
XML

Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 -screen 1 1280x720x24 3>"$work/display" \
    >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "show: the X server did not start"; exit 1; }
display=":$(head -n1 "$work/display")"
export DISPLAY=$display.0

api() { # api <method> <path> [json body] -> prints the body, then the status on the last line
    local method=$1 path=$2 body=${3:-}
    if [ "$method" = GET ]; then
        curl -s -m 5 -w '\n%{http_code}' -H "Authorization: Bearer $token" "http://127.0.0.1:$port$path"
    else
        curl -s -m 5 -w '\n%{http_code}' -X "$method" -H "Authorization: Bearer $token" \
            -H 'Content-Type: application/json' --data "${body:-{\}}" "http://127.0.0.1:$port$path"
    fi
}
status_of() { tail -n1 <<<"$1"; }
body_of() { sed '$d' <<<"$1"; }
state() { body_of "$(api GET /api/state)"; }
on_air_file() { state | jq -r '.onAir.file // ""'; }
wait_for() { # wait_for <seconds> <command...>
    local deadline=$(( $(date +%s) + $1 )); shift
    until "$@"; do [ "$(date +%s)" -ge "$deadline" ] && return 1; sleep 0.2; done
}
grey_of_screen() { # the mean grey level (0-255) of X screen $1
    import -display "$display.$1" -window root "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -colorspace gray -format '%[fx:int(mean*255+0.5)]' info:
}
shot() { import -display "$display.$1" -window root "$work/$2.png" 2>/dev/null; }
near() { local v=$1 want=$2; [ -n "$v" ] && [ $(( v > want ? v - want : want - v )) -le 12 ]; }
asrun() { cat "$data/KestruneMarlowenCoVideoPlayer.log" 2>/dev/null | cut -f3-; }

start_desk() { # start_desk <project file>
    "$desk" "$1" >"$work/desk.out" 2>&1 &
    desk_pid=$!
    wait_for 30 bash -c "curl -s -m 1 -o /dev/null -H 'Authorization: Bearer $token' http://127.0.0.1:$port/api/state"
}
stop_desk() {
    kill -TERM "$desk_pid" 2>/dev/null
    wait "$desk_pid" 2>/dev/null
    desk_pid=""
}

# The output window ("VideoOutput ZELT") shown over the whole second display, and not on the first.
output_on_second_display() {
    xwininfo -display "$display.1" -root -children | grep -q '"VideoOutput ZELT".* 1280x720+0+0' &&
        ! xwininfo -display "$display.0" -root -children | grep -q '"VideoOutput ZELT"'
}
no_bad_file_logged() { ! asrun | grep -qE '^PLAYING.*(damaged|missing)'; }
trigger() { api POST /api/pad/trigger "{\"board\": 0, \"row\": $1, \"column\": $2}"; }
plays() { [ "$(basename "$(on_air_file)")" = "$1" ]; }
output_shows() { near "$(grey_of_screen 1)" "$1"; }
asrun_playing() { asrun | grep '^PLAYING' | grep -o '[^/]*$' | tr '\n' ' '; }

echo "== the show opens on its output display"
check "the desk starts with the project and the remote" start_desk "$work/Show.tov"
check "the project is the one opened" [ "$(state | jq -r .project)" = "Show.tov" ]
sleep 2
shot 0 desk-at-start
shot 1 output-at-start; xwininfo -display $display.1 -root -children > "$work/screen1-windows.txt"
# The colour bars are on air at start: the output display shows them, the desk's display the desk.
check "the output window is on the second display" output_on_second_display

echo "== a clip on air, then pads that cannot play"
check "the long clip goes on air" [ "$(status_of "$(trigger 0 0)")" = 200 ]
check "the state names it" wait_for 10 plays long.mp4
check "the output shows it" wait_for 10 output_shows 64
for column in 1 2; do
    answer=$(trigger 0 $column)
    check "pad $column that cannot play is refused (409)" [ "$(status_of "$answer")" = 409 ]
    echo "     reason: $(body_of "$answer" | jq -r '.error.message')"
    check "the long clip is still on air" plays long.mp4
done
position1=$(state | jq -r '.onAir.positionMs // 0')
sleep 1.5
position2=$(state | jq -r '.onAir.positionMs // 0')
check "the long clip is still playing ($position1 -> $position2 ms)" [ "${position2%.*}" -gt "${position1%.*}" ]
check "the output still shows the long clip" output_shows 64
shot 1 output-after-damaged
shot 0 desk-after-damaged
check "the as-run log names no file that could not play" no_bad_file_logged

echo "== a playlist started from its second pad"
check "the playlist starts" [ "$(status_of "$(trigger 1 1)")" = 200 ]
check "item 2 goes on air first" wait_for 10 plays item2.mp4
check "the output shows item 2" wait_for 5 output_shows 160
check "then item 3" wait_for 10 plays item3.mp4
check "then item 1, the loop" wait_for 10 plays item1.mp4
check "the output shows item 1" wait_for 5 output_shows 96
shot 1 output-playlist-loop
order=$(asrun_playing)
echo "     as-run PLAYING order: $order"
check "the as-run log has the items in the order they aired" \
    bash -c "grep -q 'long.mp4 item2.mp4 item3.mp4 item1.mp4' <<<'$order'"
check "the program stops" [ "$(status_of "$(api POST /api/stop)")" = 200 ]
check "every PLAYING line has its end" bash -c \
    "[ \$(cut -f3- '$data/KestruneMarlowenCoVideoPlayer.log' | grep -c '^PLAYING') -eq \$(cut -f3- '$data/KestruneMarlowenCoVideoPlayer.log' | grep -cE '^(ENDED|STOPPED)') ]"

echo "== the show reloads"
stop_desk
check "the desk starts again with the show" start_desk "$work/Show.tov"
sleep 2
shot 0 desk-after-reload
shot 1 output-after-reload
check "the output window is on the second display again" output_on_second_display
stop_desk

echo "show: $failures failure(s); pictures in $work"
[ "$failures" -eq 0 ]
