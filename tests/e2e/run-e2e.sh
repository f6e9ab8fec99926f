#!/bin/sh
# Runs one end-to-end test script against the real program under a fresh X
# server (with a window manager, as on a desktop) and a private session bus.
#   run-e2e.sh TEST.py PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
test=$1
program=$2
exec xvfb-run -a -s "-screen 0 1024x768x24" \
    dbus-run-session -- sh -c '
        if command -v jwm >/dev/null 2>&1; then jwm >/dev/null 2>&1 & fi
        PYTHONPATH="$0" /usr/bin/python3 "$1" "$2"' "$here" "$test" "$program"
