#!/bin/sh
# The program as a native Wayland client: under a headless compositor (weston), on the wayland
# platform and with no X display to fall back to, it finds the simulated adapter, reads its
# configuration, saves a picture of its main window and ends the orderly way.
#
#   wayland-run.sh <tessarlink-sim> <tessarlink-config> <work directory>
#
# Exit status 77 (skipped) where the compositor or Qt's Wayland platform is missing or the
# compositor cannot start; the reason is printed.
set -eu
sim=$1
program=$2
work=$3

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

command -v weston >/dev/null || skip "no compositor (Debian package weston)"
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 || skip "no Wayland platform for Qt (Debian package qt6-wayland)"

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
socket=tessarlink-wayland

weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1280 --height=1024 \
    >"$work/weston.log" 2>&1 &
compositor=$!
trap 'kill "$compositor" 2>/dev/null || true; wait "$compositor" 2>/dev/null || true' EXIT
i=0
while [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$compositor" 2>/dev/null; then
        skip "the compositor did not start: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"
    fi
    sleep 0.1
done

shot=$work/main-window.png
status=0
env -u DISPLAY WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland TESSARLINK_SCREENSHOT="$shot" \
    timeout 90 "$sim" --log "$work/sim.log" --launch "$program" >"$work/program.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the program ended with $status: $(tail -n 5 "$work/program.log")"
[ -s "$shot" ] || fail "no picture of the main window: $(tail -n 5 "$work/program.log")"
# LOW_LATENCY (02 08) is the last parameter the configuration read asks for.
grep -q -- '<- type 2103 len [0-9]*: 02 08 ' "$work/sim.log" || fail "the configuration was not read"
last=$(grep -- ' -> ' "$work/sim.log" | tail -n 1)
case $last in
*" -> type 502 len 0:"*) ;;
*) fail "the last frame to the adapter is not the session's close: $last" ;;
esac
echo "ok: on Wayland the program read the configuration and closed the session; picture in $shot"
