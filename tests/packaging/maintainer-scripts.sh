#!/bin/sh
# Installs, reinstalls, removes and purges the server package with dpkg and checks what its
# maintainer scripts did. Run by check-packages.sh as root inside a throwaway copy of the machine
# (never on a real one): a fresh install makes the service's system user and its folders (mode
# 0700) but keeps a folder an administrator made; a reinstall changes nothing; remove and purge
# leave the user and the site's data.
#   maintainer-scripts.sh SERVER.deb
set -eu
deb="$1"
log=/tmp/maintainer-scripts.log

fail() {
    echo "maintainer-scripts: $*" >&2
    exit 1
}
owner() { stat -c '%U:%G %a' "$1"; }
account() { getent passwd brelolager || echo none; }
dpkg_run() {
    dpkg "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg $* failed"; }
}
intro="no account was written"

mkdir -m 0750 /var/backups/brelolager
dpkg_run -i "$deb"
grep -q "$intro" "$log" || fail "no first steps after a fresh install: $(cat "$log")"
IFS=: read -r name _ uid gid _ home shell <<ENTRY
$(account)
ENTRY
[ "$name" = brelolager ] || fail "no user brelolager"
[ "$uid" -lt 1000 ] || fail "brelolager is no system user: uid $uid"
[ "$(getent group brelolager | cut -d: -f3)" = "$gid" ] || fail "brelolager's group is not its own"
[ "$home" = /var/lib/brelolager ] || fail "brelolager's home is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "brelolager's shell is $shell"
for folder in /etc/brelolager /var/lib/brelolager; do
    [ "$(owner "$folder")" = "brelolager:brelolager 700" ] || fail "$folder is $(owner "$folder")"
done
[ "$(owner /var/backups/brelolager)" = "root:root 750" ] ||
    fail "the administrator's /var/backups/brelolager became $(owner /var/backups/brelolager)"
wants=/etc/systemd/system/multi-user.target.wants/brelolager-server.service
[ "$(readlink "$wants")" = /lib/systemd/system/brelolager-server.service ] ||
    fail "the service is not enabled"

# The site's data from here on.
user="$(account)"
touch /etc/brelolager/server.json /var/lib/brelolager/lager.db
dpkg_run -i "$deb"
if grep -q "$intro" "$log"; then
    fail "first steps on a reinstall"
fi
[ "$(account)" = "$user" ] || fail "the reinstall changed the user: $(account)"
for folder in /etc/brelolager /var/lib/brelolager; do
    [ "$(owner "$folder")" = "brelolager:brelolager 700" ] ||
        fail "the reinstall made $folder $(owner "$folder")"
done

dpkg_run -r brelolager-server
[ ! -e /usr/bin/brelolager-server ] || fail "remove left the program"
dpkg_run -P brelolager-server
[ "$(account)" = "$user" ] || fail "the purge took the user: $(account)"
for file in /etc/brelolager/server.json /var/lib/brelolager/lager.db; do
    [ -e "$file" ] || fail "the purge took $file"
done
if [ -e "$wants" ] || [ -L "$wants" ]; then
    fail "the purge left the service enabled"
fi
echo "maintainer-scripts: install, reinstall, remove and purge did what they should"
