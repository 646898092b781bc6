#!/usr/bin/env bash
# The Windows installer as software distribution and a user meet it, under Wine on an X server
# (tests/support/run-under-x.sh): a silent installation for all users, the installed client
# started from its folder until its window shows, an upgrade refused while it runs and done once
# it is closed, a silent uninstallation that leaves no program file behind and keeps the user's
# documents folder; then the same for the current user alone.
#
#   installer-test.sh WINE_RUN SETUP.exe VERSION
set -euo pipefail

wine_run="$1"
setup="$2"
version="$3"
# A Wine prefix of the test's own, made anew, as a machine the client was never installed on; its
# wineserver starts on the test's X server (the build's shared prefix has none).
export BRELO_WINE_PREFIX="$HOME/wine-prefix"
rm -rf "$BRELO_WINE_PREFIX"
"$wine_run" --prepare
prefix="$("$wine_run" --prefix)"
documents="${HOME:?}/Documents"
brelo_documents="$documents/BreloLager"
title="BreloLager Version $version"
client_pid=

fail() {
    echo "installer-test: $*" >&2
    exit 1
}

cleanup() {
    [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null
    "$wine_run" --stop
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds="$1"
    shift
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# (grep reads to the end: with -q it would stop xwininfo early, and pipefail would count that.)
window_shown() { xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" >/dev/null; }
gone() { [ ! -e "$1" ]; }

# One round: install with the given mode into the folder expected for it, start, upgrade,
# uninstall. The marker in the documents folder stands for the user's settings and logs.
round() {
    local mode="$1" folder="$2" menu="$3"
    local program="$folder/brelolager.exe"
    rm -rf "$documents"
    mkdir -p "$brelo_documents"
    echo "Einstellungen des Benutzers" >"$brelo_documents/marker.txt"

    "$wine_run" --wine "$setup" /S "/$mode" || fail "$mode: the silent installation failed ($?)"
    for file in brelolager.exe uninstall.exe qt.conf Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
        libstdc++-6.dll plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll \
        translations/qtbase_de.qm; do
        [ -f "$folder/$file" ] || fail "$mode: $file was not installed"
    done
    [ -f "$menu/BreloLager/BreloLager.lnk" ] || fail "$mode: no Start menu entry"

    # The installed program, started as from the Start menu: its window shows, and it makes its
    # settings store in the documents folder.
    (cd "$folder" && exec "$wine_run" --wine "$program") >"$HOME/client.log" 2>&1 &
    client_pid=$!
    wait_for 60 window_shown || fail "$mode: the client's window did not show; windows:
$(xwininfo -root -tree | grep -o '"[^"]*": ("[^"]*"' | sort -u)
$(cat "$HOME/client.log")"
    wait_for 30 test -f "$brelo_documents/Database/brelolager.db" ||
        fail "$mode: the client made no settings store in the documents folder"
    echo "installer-test: $mode: the installed client shows \"$title\""

    # An upgrade while it runs: the silent installer stops (exit code 2) and changes nothing.
    local before
    before="$(stat -c %Y "$program")"
    status=0
    "$wine_run" --wine "$setup" /S "/$mode" || status=$?
    [ "$status" -eq 2 ] || fail "$mode: an upgrade over the running client gave $status, not 2"
    [ "$(stat -c %Y "$program")" = "$before" ] || fail "$mode: the running client was replaced"

    kill -9 "$client_pid"
    wait "$client_pid" 2>/dev/null || true
    client_pid=
    wait_for 30 eval '! window_shown' || fail "$mode: the client's window stayed"

    "$wine_run" --wine "$setup" /S "/$mode" || fail "$mode: the upgrade failed ($?)"
    [ -f "$brelo_documents/marker.txt" ] || fail "$mode: the upgrade touched the documents folder"

    # The uninstaller copies itself away and returns at once; the copy removes the folder.
    "$wine_run" --wine "$folder/uninstall.exe" /S "/$mode" || fail "$mode: uninstall failed ($?)"
    wait_for 120 gone "$folder" || fail "$mode: program files left: $(find "$folder" | head)"
    wait_for 30 gone "$menu/BreloLager" || fail "$mode: the Start menu entry is left"
    [ -f "$brelo_documents/marker.txt" ] && [ -f "$brelo_documents/Database/brelolager.db" ] ||
        fail "$mode: the uninstallation touched the documents folder"
    echo "installer-test: $mode: installed, started, upgraded and uninstalled"
}

drive_c="$prefix/drive_c"
user_home="$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)"
round AllUsers "$drive_c/Program Files/BreloLager" \
    "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
round CurrentUser "$user_home/AppData/Local/Programs/BreloLager" \
    "$user_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
