#!/usr/bin/env bash
# Builds the static Qt 5.15 kit of the Windows build from Debian's own qtbase source package with
# mingw-w64, on a static OpenSSL built from Debian's own openssl source package, into a cache folder
# outside the checkout, and prints the Qt prefix. A library whose source version, compiler and
# configure options are unchanged is reused as it is; Qt's key covers OpenSSL's. Beside the kit, in
# licenses/, it keeps the licence texts of those sources: Qt's top-level ones, every attribution file
# (qt_attribution.json) of Qt's own and third-party code with the licence files it names, Debian's
# copyright file, and OpenSSL's licence and Debian copyright file in licenses/openssl/, from which the
# build writes the installer's third-party notices. It says on standard error what it builds and how
# far it is.
# Usage: tools/build_windows_qt_kit.sh   (QUENVIK_KIT_CACHE overrides the cache folder)
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
# shellcheck source-path=SCRIPTDIR source=windows_kit_helpers.sh
source "$(dirname "$0")/windows_kit_helpers.sh"

source_package=qtbase-opensource-src
# The same source version as the native Qt, so that both builds run the same Qt.
source_version=$(dpkg-query -W -f '${source:Version}' qtbase5-dev)
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

# OpenSSL for TLS 1.2 and 1.3 as a client, static. Left out: the command-line programs, tests and
# documentation (only the libraries are built and installed), shared libraries and loadable
# modules, engines, the legacy provider and the automatic loading of openssl.cnf (so that nothing
# outside the program can load code into it or change its settings), compression, SSL 3, DTLS,
# SRP, SRTP and NPN, OCSP, certificate transparency, CMS and time stamps, binary-field curves, and
# the ciphers and digests no TLS 1.2/1.3 suite uses (IDEA, MDC-2, RC2, RC4, RC5, DES, Blowfish,
# CAST, SEED, Camellia, ARIA, SM2/3/4, Whirlpool, GOST). Qt leaves out what depends on them. PSK
# stays: Qt 5.15 keeps its TLS 1.3 session-ticket callback among its PSK code but uses it anyway.
openssl_options=(
    mingw64 --cross-compile-prefix=x86_64-w64-mingw32- -Os
    no-shared no-module no-engine no-legacy no-autoload-config no-ui-console no-tests
    no-comp no-ssl3 no-dtls no-srp no-srtp no-nextprotoneg no-ocsp no-ct no-cms no-ts
    no-ec2m no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-des no-bf no-cast no-seed no-camellia no-aria
    no-sm2 no-sm3 no-sm4 no-whirlpool no-gost
)

# Static, release, optimised for size, every function in its own section so that the program's
# link drops what it does not call. Everything Qt can bring itself comes from Qt's own copy, so
# that the kit needs no other Windows library. Left out: tablet events, whose headers Debian's
# source leaves out for their licence, and what the installer does not use but a class it uses
# would still pull in: OpenGL, D-Bus, ICU, SQL, FTP, bearer management and the disk cache behind the
# network access manager, Markdown, ODF, movies, printing and PDF behind the text and label
# widgets, the CJK text codecs (Windows converts the system code page itself), the MIME database,
# the list of top-level domains, the graphics view and the state machine.
configure_options=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -static -static-runtime -release -optimize-size -gc-binaries
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-fontconfig -openssl-linked -no-direct2d
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
    -no-feature-tabletevent -no-feature-sql -no-feature-concurrent -no-feature-xml
    -no-feature-ftp -no-feature-bearermanagement -no-feature-networkdiskcache
    -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-textodfwriter
    -no-feature-movie -no-feature-printer -no-feature-pdf -no-feature-systemtrayicon
    -no-feature-big_codecs -no-feature-mimetype -no-feature-topleveldomain -no-feature-graphicsview
    -no-feature-statemachine
)

openssl_prefix_of() { echo "$cache_root/openssl-${1%%-*}-mingw64-$(key_of "$1" "$compiler_version" "${openssl_options[@]}")"; }
qt_prefix_of() {
    echo "$cache_root/qt-${source_version%%+*}-mingw64-$(key_of "$source_version" "$compiler_version" "${configure_options[@]}" "$1")"
}
kit_complete() { [ -f "$1/.complete" ] && [ -f "$1/licenses/.complete" ]; }

# The archive may no longer serve every source version it lists (a security update replaced by the
# next): the newest one it serves is taken. A kit built from any listed version is reused without
# fetching anything; listing the versions needs the deb-src entries, which a fresh machine lacks.
ensure_debian_source_entries
openssl_versions=$(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -rV)
for openssl_version in $openssl_versions; do
    prefix=$(qt_prefix_of "$(openssl_prefix_of "$openssl_version")")
    if kit_complete "$prefix"; then
        echo "$prefix"
        exit 0
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quenvik-qt-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS
say "fetching the sources of Qt $source_version and OpenSSL"
(cd "$work" && apt-get source -q --only-source "$source_package=$source_version" >/dev/null 2>&1) || {
    echo "cannot fetch the source of $source_package $source_version" >&2
    exit 1
}
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-*' | head -n 1)
openssl_versions=$(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -rV)
openssl_source_dir=
for openssl_version in $openssl_versions; do
    if (cd "$work" && apt-get source -q --only-source "openssl=$openssl_version" >/dev/null 2>&1); then
        openssl_source_dir=$work/openssl-${openssl_version%%-*}
        break
    fi
done
[ -d "$openssl_source_dir" ] || { echo "cannot fetch the source of openssl ($openssl_versions)" >&2; exit 1; }
openssl_prefix=$(openssl_prefix_of "$openssl_version")
prefix=$(qt_prefix_of "$openssl_prefix")

# Runs a long make in the background and says every minute how many files it has compiled.
make_with_progress() {
    local what=$1 log=$2
    shift 2
    "$@" >"$log" 2>&1 &
    local make_pid=$! minutes=0
    while ! wait_a_minute_for "$make_pid"; do
        minutes=$((minutes + 1))
        say "$what: $(grep -c -e ' -c ' "$log") files compiled after $minutes min"
    done
    wait "$make_pid" || { tail -n 60 "$log" >&2; exit 1; }
}
wait_a_minute_for() {
    local tick
    for tick in $(seq 60); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 1
    done
    return 1
}

keep_licences() {
    local licences=$prefix/licenses
    rm -rf "$licences"
    mkdir -p "$licences"
    (cd "$source_dir" && cp --parents LICENSE.* debian/copyright "$licences/" &&
        find src -name qt_attribution.json -exec cp --parents {} "$licences/" \;)
    # The licence files the attributions name, relative to their folder.
    python3 - "$source_dir" "$licences" <<'PYTHON'
import json, pathlib, shutil, sys
source, licences = map(pathlib.Path, sys.argv[1:])
for attribution in source.glob("src/**/qt_attribution.json"):
    entries = json.loads(attribution.read_text(encoding="utf-8"), strict=False)
    for entry in entries if isinstance(entries, list) else [entries]:
        name = entry.get("LicenseFile")
        if not name:
            continue
        licence = (attribution.parent / name).resolve().relative_to(source.resolve())
        (licences / licence).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source / licence, licences / licence)
PYTHON
    mkdir -p "$licences/openssl/debian"
    cp "$openssl_source_dir/LICENSE.txt" "$licences/openssl/"
    cp "$openssl_source_dir/debian/copyright" "$licences/openssl/debian/"
    touch "$licences/.complete"
}
if [ -f "$prefix/.complete" ]; then
    keep_licences
    echo "$prefix"
    exit 0
fi

# Qt calls the compilers by the prefix alone; Debian names the variant with POSIX threads, which
# the project's own code uses, by a suffix.
tool_dir=$work/bin
mkdir -p "$tool_dir"
for tool in gcc g++; do
    ln -s "$(command -v x86_64-w64-mingw32-$tool-posix)" "$tool_dir/x86_64-w64-mingw32-$tool"
done
export PATH=$tool_dir:$PATH

if [ ! -f "$openssl_prefix/.complete" ]; then
    say "building OpenSSL $openssl_version (about 5 minutes)"
    rm -rf "$openssl_prefix"
    # The library keeps its folders as strings; they are never used (no configuration file is
    # loaded, there are no engines or modules, and Qt does not ask for the default certificate
    # folders), so they name no folder of this machine: the files are staged, then moved.
    (cd "$openssl_source_dir" &&
        ./Configure "${openssl_options[@]}" --prefix=/openssl --openssldir=/openssl/ssl --libdir=lib \
            >"$work/openssl-configure.log" 2>&1) ||
        { tail -n 60 "$work/openssl-configure.log" >&2; exit 1; }
    make_with_progress OpenSSL "$work/openssl-make.log" make -C "$openssl_source_dir" -j"$(nproc)" build_libs
    make -C "$openssl_source_dir" install_dev DESTDIR="$work/openssl-stage" >/dev/null 2>&1
    mkdir -p "$(dirname "$openssl_prefix")"
    mv "$work/openssl-stage/openssl" "$openssl_prefix"
    touch "$openssl_prefix/.complete"
fi

say "configuring Qt $source_version"
rm -rf "$prefix"
mkdir -p "$work/build"
cd "$work/build"
# configure builds qmake with make alone, one file at a time, unless make is told otherwise.
MAKEFLAGS=-j$(nproc) "$source_dir/configure" -prefix "$prefix" -opensource -confirm-license "${configure_options[@]}" \
    OPENSSL_INCDIR="$openssl_prefix/include" OPENSSL_LIBDIR="$openssl_prefix/lib" \
    OPENSSL_LIBS="-lssl -lcrypto -lws2_32 -lcrypt32 -luser32 -ladvapi32" \
    >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
say "building Qt (about 25 minutes on two cores)"
make_with_progress Qt "$work/make.log" make -j"$(nproc)"
make install >/dev/null 2>&1
keep_licences
touch "$prefix/.complete"
say "built in $(( (SECONDS - started) / 60 )) min: $prefix"
echo "$prefix"
