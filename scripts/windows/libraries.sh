# The libraries the Windows client links, built for x86_64-w64-mingw32 from Debian's source
# packages into "$prefix" (read by scripts/windows.sh, which sets cache, prefix, jobs, triple,
# toolchain and root). Each library is built once: a stamp holds its source version and the text
# of its recipe, and a library whose stamp still matches is left as it is.

# Source package, and the version its recipe was written for (Debian 12's).
declare -A brelo_source=(
    [qtbase]=qt6-base [openssl]=openssl [sqlcipher]=sqlcipher [zstd]=libzstd
    [httplib]=cpp-httplib
)

# The unpacked source folder of a library, fetched with `apt-get source` when missing.
source_of() {
    local package="${brelo_source[$1]}" dir
    mkdir -p "$cache/src"
    dir="$(find "$cache/src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n1)"
    if [ -z "$dir" ]; then
        scripts/windows/apt-sources.sh >&2
        (cd "$cache/src" && apt-get source -qq "$package" >&2)
        dir="$(find "$cache/src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n1)"
    fi
    [ -n "$dir" ] || { echo "windows.sh: no source of $package" >&2; return 1; }
    echo "$dir"
}

# Builds library $1 with the function build_$1 unless its stamp matches.
build_library() {
    local name="$1" source stamp want t0=$SECONDS
    source="$(source_of "$name")"
    stamp="$cache/stamps/$name"
    want="$(basename "$source") $(declare -f "build_$name" | sha1sum | cut -c1-16)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        return 0
    fi
    say "building $name from $(basename "$source") (log: $cache/build/$name.log)"
    rm -rf "$cache/build/$name"
    mkdir -p "$cache/build/$name" "$cache/stamps" "$prefix"
    # The recipe runs apart (not as a condition), so that its first failing command ends it.
    local status=0
    (
        cd "$cache/build/$name"
        "build_$name" "$source"
    ) >"$cache/build/$name.log" 2>&1 &
    wait $! || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$cache/build/$name.log" >&2
        echo "windows.sh: building $name failed" >&2
        return 1
    fi
    echo "$want" >"$stamp"
    libraries_changed=1
    say "$name built in $((SECONDS - t0)) s"
}

# qtbase with the modules the client and its tests use: Core, Gui, Widgets, Network, Test, and
# without the plugins neither loads (Schannel TLS, TUIO touch) nor the Markdown and ODF writers
# (without Direct2D the Windows platform plugin no longer links in 6.4.2). The host's Qt 6.4.2
# (Debian's qt6-base-dev-tools) provides moc, rcc and uic. Debian's repacked source lacks the
# tablet support's third-party header, hence no tablet events.
build_qtbase() {
    # What an earlier build installed goes first, so that no plugin of it stays behind.
    rm -rf "$prefix"/plugins "$prefix"/mkspecs "$prefix"/include/Qt* "$prefix"/lib/cmake/Qt6* \
        "$prefix"/lib/libQt6* "$prefix"/lib/Qt6*.prl "$prefix"/lib/metatypes "$prefix"/bin/Qt6*.dll
    "$1/configure" -prefix "$prefix" -release -shared -xplatform win32-g++ -qt-host-path /usr \
        -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-glib -no-pkg-config \
        -no-openssl -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
        -qt-doubleconversion -no-feature-sql -no-feature-xml -no-feature-printsupport \
        -no-feature-concurrent -no-feature-tabletevent -no-feature-vulkan -no-feature-schannel \
        -no-feature-tuiotouch -no-feature-textmarkdownreader \
        -no-feature-textmarkdownwriter -no-feature-textodfwriter \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    cmake --build . --parallel "$jobs"
    cmake --install .
}

# OpenSSL as static libraries. Its configuration folder is one that only administrators may
# write: OpenSSL reads openssl.cnf from there at start, and a folder a user may create (as the
# build prefix's path would be on the program's drive) would let that user load code into the
# client.
build_openssl() {
    "$1/Configure" mingw64 --cross-compile-prefix="$triple-" --prefix="$prefix" --libdir=lib \
        --openssldir="C:/Program Files/Common Files/SSL" no-shared no-tests no-module
    make -j"$jobs" build_libs
    make install_dev
}

# SQLCipher 3.4.1: the amalgamation is made natively (its generators run on the host), then
# compiled with the mingw compiler as Debian builds it, against the OpenSSL above.
build_sqlcipher() {
    "$1/configure" --enable-tempstore=yes --disable-tcl CFLAGS=-DSQLITE_HAS_CODEC LDFLAGS=-lcrypto
    make sqlite3.c
    local defines=(
        -DSQLITE_HAS_CODEC -DSQLITE_TEMP_STORE=2 -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE
        -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE=1
        -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
        -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_MAX_SCHEMA_RETRY=25
        -DSQLITE_OMIT_LOAD_EXTENSION
    )
    "$triple-gcc-posix" -O2 -fno-strict-aliasing "${defines[@]}" -I"$prefix/include" \
        -c sqlite3.c -o sqlite3.o
    "$triple-ar" rcs libsqlcipher.a sqlite3.o
    mkdir -p "$prefix/include/sqlcipher" "$prefix/lib/pkgconfig"
    cp sqlite3.h "$prefix/include/sqlcipher/"
    cp libsqlcipher.a "$prefix/lib/"
    cat >"$prefix/lib/pkgconfig/sqlcipher.pc" <<EOF
prefix=$prefix
Name: SQLCipher
Description: SQLite with encryption, built for Windows
Version: 3.4.1
Requires.private: libcrypto
Cflags: -I\${prefix}/include/sqlcipher -DSQLITE_HAS_CODEC
Libs: -L\${prefix}/lib -lsqlcipher -lcrypto -lws2_32 -lcrypt32 -luser32 -ladvapi32
EOF
}

# libzstd, static, for compressed answers.
build_zstd() {
    cmake -S "$1/build/cmake" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DZSTD_BUILD_PROGRAMS=OFF \
        -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
        -DZSTD_MULTITHREAD_SUPPORT=OFF
    cmake --build . --parallel "$jobs"
    cmake --install .
}

# cpp-httplib is one header; the package's defines are Debian's, without Brotli, and it is linked
# with OpenSSL, zlib (libz-mingw-w64-dev) and the Windows libraries it calls (sockets, the
# certificate store).
build_httplib() {
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$1/httplib.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
Name: cpp-httplib
Description: HTTP and HTTPS library, header only, for Windows
Version: 0.11.4
Cflags: -I\${prefix}/include -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT
Libs: -L\${prefix}/lib -lssl -lcrypto -l:libz.a -lws2_32 -lcrypt32 -luser32 -ladvapi32
EOF
}

# Header-only libraries that Debian ships for every architecture (nlohmann-json3-dev,
# rapidjson-dev): copied from the host's packages, with nlohmann_json's CMake package.
# (Their times are kept, so that a build that has them does not compile again.)
copy_header_libraries() {
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    rm -rf "$prefix/include/nlohmann" "$prefix/include/rapidjson" \
        "$prefix/share/cmake/nlohmann_json"
    cp -a /usr/include/nlohmann /usr/include/rapidjson "$prefix/include/"
    cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

build_libraries() {
    build_library openssl
    build_library sqlcipher
    build_library zstd
    build_library httplib
    build_library qtbase
    copy_header_libraries
}
