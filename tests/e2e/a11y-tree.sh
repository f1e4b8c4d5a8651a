#!/bin/sh
# The main window as a screen reader sees it: the program against the simulated adapter on a
# virtual X server with a session bus and the accessibility bus of its own; a11y_tree.py writes
# the tree to the work directory and fails on controls without a name.
#
#   a11y-tree.sh <tessarlink-sim> <tessarlink-config> <work directory>
#
# Exit status 77 (skipped) where the X server, the session bus, the accessibility bus or pyatspi
# is missing; the reason is printed.
set -eu
sim=$1
program=$2
work=$3
here=$(dirname "$0")

skip() {
    echo "SKIPPED: $*"
    exit 77
}

command -v xvfb-run >/dev/null || skip "no virtual X server (Debian package xvfb)"
command -v dbus-run-session >/dev/null || skip "no session bus (Debian package dbus)"
# The system's Python has the distribution's pyatspi, another one first in PATH may not.
python=
for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null && "$candidate" -c 'import pyatspi' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || skip "no pyatspi (Debian package python3-pyatspi)"
[ -e /usr/share/dbus-1/services/org.a11y.Bus.service ] || skip "no accessibility bus (Debian package at-spi2-core)"

rm -rf "$work"
mkdir -p "$work"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$python" "$here/a11y_tree.py" "$sim" "$program" "$work"
