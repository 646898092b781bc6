#!/bin/sh
# Makes the TLS test's certificates in the folder given: two CAs of their own, made anew for each
# build folder, so that no trust store of the host knows them, and three server certificates:
# trusted-server (for 127.0.0.1, signed by trusted-ca), unknown-server (for 127.0.0.1, signed by
# unknown-ca) and other-name-server (for another host, signed by trusted-ca).
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
export OPENSSL_CONF=/dev/null

ca() {
    openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -nodes -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
}

server() {
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$3" -keyout "$1.key" -out "$1.csr" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$4" \
        >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
        -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

ca trusted-ca "BreloLager Test-CA"
ca unknown-ca "Unbekannte Test-CA"
server trusted-server trusted-ca 127.0.0.1 IP:127.0.0.1
server unknown-server unknown-ca 127.0.0.1 IP:127.0.0.1
server other-name-server trusted-ca lagerserver DNS:lagerserver
chmod 600 ./*.key
