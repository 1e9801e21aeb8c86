#!/usr/bin/env bash
# Builds the static ISA-L of the Windows build from Debian's own isa-l source package (libisal) with
# mingw-w64 and Debian's nasm, into a cache folder outside the checkout, and prints its prefix:
# lib/libisal.a, include/isa-l.h (which names its version) and include/isa-l/, and in licenses/ ISA-L's licence and Debian's copyright file,
# from which the build writes the installer's third-party notices. A kit whose source version,
# compiler, assembler and options are unchanged is reused as it is. About 10 seconds on two cores.
# Usage: tools/build_windows_isal_kit.sh   (QUENVIK_KIT_CACHE overrides the cache folder)
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
# shellcheck source-path=SCRIPTDIR source=windows_kit_helpers.sh
source "$(dirname "$0")/windows_kit_helpers.sh"

source_package=libisal
# The same source version as the native ISA-L, so that both builds inflate with the same code.
source_version=$(dpkg-query -W -f '${source:Version}' libisal-dev)
compiler_version=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion)
assembler_version=$(nasm -v)

# ISA-L's own makefile for mingw-w64, with nasm for its assembly (objects without time stamps),
# only the units the ZIP layer uses: inflate (igzip) and the CRCs. The library dispatches to the
# processor's best code at run time, as Debian's does.
make_options=(
    -f Makefile.unx arch=mingw host_cpu=x86_64 'units=igzip crc'
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar AS=nasm 'ASFLAGS_mingw=-f win64 --reproducible'
)
headers=(include/igzip_lib.h include/crc.h include/crc64.h include/types.h)

prefix=$cache_root/isal-${source_version%%-*}-mingw64-$(key_of "$source_version" "$compiler_version" \
    "$assembler_version" "${make_options[@]}")
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quenvik-isal-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
ensure_debian_source_entries
say "fetching the source of ISA-L $source_version"
(cd "$work" && apt-get source -q --only-source "$source_package=$source_version" >/dev/null 2>&1) || {
    echo "cannot fetch the source of $source_package $source_version" >&2
    exit 1
}
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1)

say "building ISA-L $source_version"
make -C "$source_dir" -j"$(nproc)" "${make_options[@]}" lib isa-l.h >"$work/make.log" 2>&1 ||
    { tail -n 60 "$work/make.log" >&2; exit 1; }
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include/isa-l" "$prefix/licenses/debian"
cp "$source_dir/bin/isa-l.a" "$prefix/lib/libisal.a"
(cd "$source_dir" && cp "${headers[@]}" "$prefix/include/isa-l/" && cp isa-l.h "$prefix/include/")
cp "$source_dir/LICENSE" "$prefix/licenses/"
cp "$source_dir/debian/copyright" "$prefix/licenses/debian/"
touch "$prefix/.complete"
say "built: $prefix"
echo "$prefix"
