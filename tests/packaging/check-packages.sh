#!/usr/bin/env bash
# Makes both Debian packages from the build folder BUILD with cpack and checks them: the file
# names and versions, what they hold (and that the server's holds no account), dependencies
# found by dpkg-shlibdeps, lintian without errors, and the service unit with
# systemd-analyze verify and security.
#   check-packages.sh BUILD VERSION
set -euo pipefail
build="$(realpath "$1")"
version="$2"
arch="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-packages: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
server="$work/out/brelolager-server_${version}_${arch}.deb"
client="$work/out/brelolager_${version}_${arch}.deb"
[ -f "$server" ] || fail "no $(basename "$server"): $(ls "$work/out")"
[ -f "$client" ] || fail "no $(basename "$client"): $(ls "$work/out")"

# holds PACKAGE PATH...: each PATH (as dpkg-deb lists it, ./usr/bin/x) is in PACKAGE.
holds() {
    local deb="$1"
    shift
    dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
    for path in "$@"; do
        grep -qxF "$path" "$work/contents" || fail "$(basename "$deb") lacks $path"
    done
}
holds "$server" ./usr/bin/brelolager-server ./lib/systemd/system/brelolager-server.service \
    ./usr/share/man/man1/brelolager-server.1.gz ./usr/share/doc/brelolager-server/copyright \
    ./usr/share/doc/brelolager-server/changelog.gz ./usr/share/doc/brelolager-server/server.md.gz \
    ./usr/share/brelolager-server/first-steps.txt
# A package install writes no account: no configuration and no database in the package.
if grep -E '^\./etc/|\.db$|\.json$' "$work/contents"; then
    fail "the server package ships a configuration or a database"
fi
# Unpacked rather than listed through a pipe: under pipefail a reader that stops early fails it.
dpkg-deb --control "$server" "$work/control"
[ -x "$work/control/postinst" ] || fail "no postinst: $(ls "$work/control")"
holds "$client" ./usr/bin/brelolager ./usr/share/applications/brelolager.desktop \
    ./usr/share/icons/hicolor/scalable/apps/brelolager.svg ./usr/share/man/man1/brelolager.1.gz \
    ./usr/share/doc/brelolager/copyright ./usr/share/doc/brelolager/changelog.gz
# The client is a desktop program: no service.
if grep -E 'systemd|^\./etc/' "$work/contents"; then
    fail "the client package ships a service or configuration"
fi

# Versions are the program's, dependencies come from dpkg-shlibdeps (versioned library names).
for deb in "$server" "$client"; do
    [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version"
    depends="$(dpkg-deb --field "$deb" Depends)"
    case "$depends" in
    *"libc6 (>="*"libstdc++6 (>="*) ;;
    *) fail "$(basename "$deb"): dependencies not from dpkg-shlibdeps: $depends" ;;
    esac
done
case "$(dpkg-deb --field "$server" Depends)" in
*libsqlite3-0*libssl3* | *libssl3*libsqlite3-0*) ;;
*) fail "server: missing library dependencies" ;;
esac
case "$(dpkg-deb --field "$client" Depends)" in
*libqt6widgets6*) ;;
*) fail "client: missing library dependencies" ;;
esac

for deb in "$server" "$client"; do
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian: errors in $(basename "$deb")"
done

# The server's maintainer scripts as dpkg runs them, on a copy of this machine that cannot touch
# it: an overlay over / whose changes stay in memory, in a mount namespace of its own that ends
# with the check, with an empty /run (no systemd to call) and /tmp.
[ "$(id -u)" = 0 ] || fail "the maintainer scripts' check needs root (a mount namespace, chroot)"
mkdir "$work/copy"
accounts="$(cksum /etc/passwd /etc/group)"
# shellcheck disable=SC2016 # the copy's folders are the namespace's shell's arguments
unshare --mount --propagation private sh -eu -c '
    copy=$1
    mount -t tmpfs tmpfs "$copy"
    mkdir "$copy/upper" "$copy/scratch" "$copy/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$copy/upper,workdir=$copy/scratch" \
        "$copy/root"
    mount --rbind /dev "$copy/root/dev"
    mount -t proc proc "$copy/root/proc"
    mount -t tmpfs tmpfs "$copy/root/run"
    mount -t tmpfs tmpfs "$copy/root/tmp"
    cp "$2" "$copy/root/tmp/server.deb"
    cp "$3" "$copy/root/tmp/maintainer-scripts.sh"
    PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$copy/root" \
        sh /tmp/maintainer-scripts.sh /tmp/server.deb
' sh "$work/copy" "$server" "$(dirname "$0")/maintainer-scripts.sh" ||
    fail "the maintainer scripts did not do what they should"
[ "$(cksum /etc/passwd /etc/group)" = "$accounts" ] || fail "the copy changed this machine's users"

# The unit as packaged, started with the program of this build (the package's path does not
# exist on a build machine).
dpkg-deb -x "$server" "$work/root"
unit="$work/brelolager-server.service"
sed "s|^ExecStart=/usr/bin/brelolager-server |ExecStart=$build/server/brelolager-server |" \
    "$work/root/lib/systemd/system/brelolager-server.service" >"$unit"
grep -q "^ExecStart=$build/server/brelolager-server " "$unit" || fail "no ExecStart in the unit"
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$unit" ||
    fail "systemd-analyze verify failed"
# "OK" or better: an exposure below 5.0.
systemd-analyze security --offline=true --threshold=49 --no-pager "$unit" | tail -n 1
echo "check-packages: $(basename "$server") and $(basename "$client") are sound"
