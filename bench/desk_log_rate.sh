#!/usr/bin/env bash
# How fast the diagnostic log grows on a playing desk, printed as `name value` lines:
#   diagnostic_log_bytes_per_minute, diagnostic_log_lines_per_minute
# The real desk plays a looping 10 s 720p clip (put on air through the remote API, with a token of
# this run) for the given seconds (60 unless told), with its own data and settings folders.
# Needs a display (run it under the test session or an Xvfb); any QT_LOGGING_RULES given is kept,
# so `QT_LOGGING_RULES="kvp.frames.*=true"` measures the per-frame lines too.
#   bench/desk_log_rate.sh build/bin/kestrune-videoplayer [seconds]
set -euo pipefail
desk=$(realpath "$1")
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/appdata/KestruneMarlowenCoVideoPlayer"
mkdir -p "$data/presets" "$work/config/Orlenby"
ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440 -t 10 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/clip.mp4"
cat > "$data/presets/_BlankProject.tov" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preset Name="_BlankProject" SoundBoards="1">
    <Board Name="Board 1" Rows="1" Columns="1" Color="#ffffff">
        <Button Row="1" Column="1" FileName="$work/clip.mp4" Color="#505050" Shortcut="" Loop="1"/>
    </Board>
</Preset>
XML
token=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=')
port=$((20000 + RANDOM % 20000))
cat > "$work/config/Orlenby/KestruneMarlowenCoVideoPlayer.conf" <<CONF
[Remote]
httpEnabled=true
oscEnabled=false
address=127.0.0.1
httpPort=$port
token=$token
CONF
api() { curl -sf -H "Authorization: Bearer $token" "$@"; }
APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config" "$desk" > "$work/desk.out" 2>&1 &
pid=$!
for _ in $(seq 1 120); do api -o /dev/null "http://127.0.0.1:$port/api/state" && break; sleep 0.5; done
sleep 2
api -o /dev/null -X POST -H 'Content-Type: application/json' -d '{"board":0,"row":0,"column":0}' \
    "http://127.0.0.1:$port/api/pad/trigger"
sleep 5 # past the start: what is measured is the desk playing
log=$(ls -t "$data"/ZELT_debug_*.log | head -1)
bytes0=$(stat -c %s "$log")
lines0=$(wc -l < "$log")
sleep "$seconds"
bytes1=$(stat -c %s "$log")
lines1=$(wc -l < "$log")
on_air=$(api "http://127.0.0.1:$port/api/state" | grep -c '"onAir":{' || true)
kill -TERM "$pid"
wait "$pid" || true
[ "$on_air" -eq 1 ] || { echo "the clip was not on air at the end" >&2; exit 1; }
echo "diagnostic_log_bytes_per_minute $(((bytes1 - bytes0) * 60 / seconds))"
echo "diagnostic_log_lines_per_minute $(((lines1 - lines0) * 60 / seconds))"
