#!/usr/bin/env bash
# Builds the static Qt 5.15 kit of the Windows build from Debian's own qtbase source package with
# mingw-w64, into a cache folder outside the checkout, and prints its prefix. A kit whose source
# version, compiler and configure options are unchanged is reused as it is. Beside the kit, in
# licenses/, it keeps the licence texts of that source: the top-level ones, every attribution file
# (qt_attribution.json) of Qt's own and third-party code with the licence files it names, and
# Debian's copyright file, from which the build writes the installer's third-party notices.
# Usage: tools/build_windows_qt_kit.sh   (QUENVIK_KIT_CACHE overrides the cache folder)
set -euo pipefail

source_package=qtbase-opensource-src
# The same source version as the native Qt, so that both builds run the same Qt.
source_version=$(dpkg-query -W -f '${source:Version}' qtbase5-dev)
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

# Static, release, optimised for size, every function in its own section so that the program's
# link drops what it does not call. Everything Qt can bring itself comes from Qt's own copy, so
# that the kit needs no other Windows library. Left out: tablet events, whose headers Debian's
# source leaves out for their licence, and what the installer does not use but a class it uses
# would still pull in: OpenGL, D-Bus, ICU, SQL, SSL (the update server speaks plain HTTP and
# Windows checks the client's signature), FTP, bearer management and the disk cache behind the
# network access manager, Markdown, ODF, movies, printing and PDF behind the text and label
# widgets, the CJK text codecs (Windows converts the system code page itself), the MIME database,
# the list of top-level domains, the graphics view and the state machine.
configure_options=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -static -static-runtime -release -optimize-size -gc-binaries
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-fontconfig -no-openssl -no-direct2d
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
    -no-feature-tabletevent -no-feature-sql -no-feature-concurrent -no-feature-xml
    -no-feature-ftp -no-feature-bearermanagement -no-feature-networkdiskcache
    -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-textodfwriter
    -no-feature-movie -no-feature-printer -no-feature-pdf -no-feature-systemtrayicon
    -no-feature-big_codecs -no-feature-mimetype -no-feature-topleveldomain -no-feature-graphicsview
    -no-feature-statemachine
)

key=$(printf '%s\n' "$source_version" "$compiler_version" "${configure_options[@]}" | sha256sum | cut -c1-12)
cache_root=${QUENVIK_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenvik-kits}
prefix=$cache_root/qt-${source_version%%+*}-mingw64-$key
if [ -f "$prefix/.complete" ] && [ -f "$prefix/licenses/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# apt-get source needs deb-src entries; they are made from the system's own Debian sources (the
# same addresses and suites), so that nothing else is ever reached.
ensure_debian_source_entries() {
    if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    # deb822 files: each enabled stanza that carries binary packages, again for sources.
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'BEGIN { RS = ""; FS = "\n" }
        { binary = 0; enabled = 1
          for (i = 1; i <= NF; i++) {
              if ($i ~ /^Types:/ && (" " substr($i, 7) " ") ~ /[ \t]deb[ \t]/) binary = 1
              if ($i ~ /^Enabled:[ \t]*no/) enabled = 0
          }
          if (!binary || !enabled) next
          for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
          print "" }' | "${as_root[@]}" tee /etc/apt/sources.list.d/quenvik-deb-src.sources >/dev/null
    # One-line entries.
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            "${as_root[@]}" tee /etc/apt/sources.list.d/quenvik-deb-src.list >/dev/null
    fi
    "${as_root[@]}" apt-get update -q >/dev/null
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quenvik-qt-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS
ensure_debian_source_entries
(cd "$work" && apt-get source -q --only-source "$source_package=$source_version" >/dev/null 2>&1) || {
    echo "cannot fetch the source of $source_package $source_version" >&2
    exit 1
}
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-*' | head -n 1)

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

rm -rf "$prefix"
mkdir -p "$work/build"
cd "$work/build"
"$source_dir/configure" -prefix "$prefix" -opensource -confirm-license "${configure_options[@]}" \
    >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
make install >/dev/null 2>&1
keep_licences
touch "$prefix/.complete"
echo "Qt kit built in $(( (SECONDS - started) / 60 )) min: $prefix" >&2
echo "$prefix"
