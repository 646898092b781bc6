#!/usr/bin/env bash
# Adds deb-src entries for the Debian release this machine runs, derived from its configured deb
# entries (both the one-line and the deb822 form), so that `apt-get source` finds the sources of
# the packages the Windows build compiles. Entries of other suites (third-party repositories)
# are left out: they usually carry no sources. Does nothing when such entries are already there.
set -euo pipefail

target=/etc/apt/sources.list.d/brelolager-deb-src.sources
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || { echo "apt-sources: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }

if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
    exit 0
fi

{
    # One-line entries: "deb [options] URI suite component...".
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        awk -v codename="$codename" '
            $1 == "deb" {
                options = ""; i = 2
                if ($2 ~ /^\[/) {
                    while (i <= NF && $i !~ /\]$/) { options = options " " $i; i++ }
                    options = options " " $i; i++
                    gsub(/^ *\[ *| *\] *$/, "", options)
                }
                uri = $i; suite = $(i + 1); components = ""
                for (j = i + 2; j <= NF; j++) components = components " " $j
                if (suite !~ "^" codename) next
                print "Types: deb-src"
                print "URIs: " uri
                print "Suites: " suite
                print "Components:" components
                n = split(options, parts, " ")
                for (k = 1; k <= n; k++) if (parts[k] ~ /^signed-by=/) {
                    sub(/^signed-by=/, "", parts[k]); print "Signed-By: " parts[k]
                }
                print ""
            }' "$list"
    done
    # deb822 entries: each paragraph whose Types include deb, with deb-src in their place.
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        [ "$sources" = "$target" ] && continue
        awk -v codename="$codename" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && suites ~ "(^| )" codename && enabled != "no") {
                    print "Types: deb-src"
                    printf "%s", body
                    print ""
                }
                types = ""; suites = ""; body = ""; enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                key = tolower($1)
                if (key == "types:") { types = substr($0, index($0, ":") + 1); next }
                if (key == "suites:") suites = substr($0, index($0, ":") + 1)
                if (key == "enabled:") { enabled = tolower($2); next }
                body = body $0 "\n"
            }
            END { flush() }' "$sources"
    done
} >"$target.new"

if ! grep -q '^Types: deb-src' "$target.new"; then
    rm -f "$target.new"
    echo "apt-sources: no deb entry of $codename to derive deb-src entries from" >&2
    exit 1
fi
mv "$target.new" "$target"
echo "apt-sources: wrote $target"
apt-get update -qq
