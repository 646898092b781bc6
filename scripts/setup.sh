#!/usr/bin/env bash
# Installs every Debian package that building, running and testing BreloLager needs.
# Quick when everything is already there: apt is only asked for what is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git clang-format
    qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev
    libsqlcipher-dev sqlcipher
    libsqlite3-dev sqlite3 libicu-dev
    libpq-dev postgresql-15 postgresql-client-15
    libcpp-httplib-dev libssl-dev openssl zlib1g-dev libbrotli-dev
    libboost1.81-dev clang libclang-rt-14-dev
    nlohmann-json3-dev rapidjson-dev
    python3-xlrd
    fonts-dejavu-core
    xvfb openbox x11-utils
    curl ca-certificates
    dpkg-dev lintian systemd
    adduser mount util-linux coreutils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        sudo=sudo
    else
        sudo=
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
