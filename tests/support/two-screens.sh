#!/usr/bin/env bash
# Runs a command under a virtual X server of its own with two screens of different sizes.
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.
set -uo pipefail

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 -screen 1 1280x720x24 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "two-screens: the virtual X server did not start" >&2
    kill "$xvfb" 2>/dev/null
    exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
