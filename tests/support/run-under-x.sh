#!/usr/bin/env bash
# Runs a test program on an X server of its own with a window manager, as on a
# desktop: Xvfb on a free display, openbox on it, then the program with the
# xcb platform. Both are ended when the program ends.
set -euo pipefail

work="$(mktemp -d)"
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients; openbox is ready once
# it has announced itself on the root window. Where tests start their X servers at the same
# moment, one may lose its display at the start: then the pair is started again.
start_x() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 400); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -n1 "$work/display")"

    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 400); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        kill -0 "$wm_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

started=
for attempt in 1 2 3; do
    if start_x; then
        started=1
        break
    fi
    echo "run-under-x: X server or window manager did not start (try $attempt)" >&2
    cat "$work/xvfb.log" "$work/openbox.log" >&2 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    wm_pid=
    xvfb_pid=
    sleep 0.5
done
[ -n "$started" ] || { echo "run-under-x: no X server with a window manager" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@"
