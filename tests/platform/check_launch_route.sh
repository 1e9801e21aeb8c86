#!/usr/bin/env bash
# How the installed client is started, under Wine in a prefix of its own: where the logged-on
# user's desktop shell can be reached (Wine's Explorer desktop, on an X display) the shell starts
# it; where it cannot (no display, so no desktop shell) the installer starts it itself. The
# started program records which process started it. Wine has no elevation, so the rights of the
# started program cannot be seen here, only who started it.
# usage: check_launch_route.sh LAUNCHER PARENT_RECORDER
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"
launcher=$(realpath "$1")
recorder=$(realpath "$2")
work=$(mktemp -d)
xvfb=""
cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$work/program"
cp "$recorder" "$work/program/QuenvikClient.exe"
wineboot --init >/dev/null 2>&1

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_start DISPLAY ROUTE PARENT: started on DISPLAY (empty: none), the launcher reports ROUTE
# and the program's parent is PARENT.
check_start() {
    local record=$work/program/parent.txt route
    rm -f "$record"
    route=$(DISPLAY=$1 wine "$launcher" "$(winepath -w "$work/program/QuenvikClient.exe")" \
        "$(winepath -w "$work/program")" parent.txt | tr -d '\r')
    [ "$route" = "$2" ] || fail "display '$1': started by route '$route', expected $2"
    # The launcher waited for the file; its one line follows at once.
    for _ in $(seq 20); do [ -s "$record" ] && break; sleep 0.5; done
    [ -s "$record" ] || fail "display '$1': the program did not run"
    local parent
    parent=$(tr -d '\r' <"$record")
    [ "${parent,,}" = "$3" ] || fail "display '$1': started by $parent, expected $3"
    echo "pass: display '$1': $route, started by $parent"
}

check_start "" Direct test_launcher.exe
# A fresh start of the prefix's processes, now with a desktop shell.
wineserver -k
wineserver -w

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 40); do grep -q '^[0-9][0-9]*$' "$work/display" && break; sleep 0.25; done
grep -q '^[0-9][0-9]*$' "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
check_start ":$(head -n 1 "$work/display")" UserShell explorer.exe
