#!/usr/bin/env bash
# Packs what relinking the installer with another build of Qt takes, which the LGPL asks to offer
# with a program that links Qt statically: the installer's own object files and static libraries
# as its link takes them, the libraries that no Qt kit brings (ISA-L's, and the OpenSSL that the Qt
# kit was built on) in libraries/ with their licences in licenses/, and that link's command, in
# relink.sh, with the Qt kit's folder left to the user, followed by the build's clearing of Qt's
# prefix (clear_qt_prefix.py). No folder of the machine that built it is named in it. Run by the
# build, which must use Ninja. The archive is the same for the same build.
#
# usage: make_relink_kit.sh BUILD_FOLDER EXECUTABLE QT_KIT ISAL_KIT OUTPUT
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1") executable=$(realpath "$2") kit=$(realpath "$3") isal_kit=$(realpath "$4")
output=$(realpath -m "$5")
cd "$build"
target=$(realpath --relative-to=. "$executable")

# The last command that builds the executable is its link, with the steps after it (clearing Qt's
# prefix, which relink.sh repeats, and signing) joined on by "&&": the link is the part that
# writes the executable.
link=$(ninja -t commands "$target" | tail -n 1 | awk -v RS=' && ' -v target="-o $target" \
    'index($0, target) { printf "%s", $0 }')
[ -n "$link" ] || { echo "no link command for $target in $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kit_folder=$work/$(basename "$target" .exe)-relink
mkdir -p "$kit_folder/$(dirname "$target")"
# Every object and library of the link that this build made goes into the kit; paths into this
# build folder become relative, the Qt kit's start with the variable QT_KIT.
read -ra words <<<"$link"
relink=()
for word in "${words[@]}"; do
    # (The objects CMake compiles from the Qt kit's plugin imports lie in folders named after the
    # kit's path; that part of their names becomes qt-kit.)
    if [[ $word != /* && $word != -* && $word != "$target" && -f $word ]]; then
        kept=${word//"${kit#/}"/qt-kit}
        mkdir -p "$kit_folder/$(dirname "$kept")"
        cp "$word" "$kit_folder/$kept"
        word=$kept
    fi
    # Libraries of this build handed to the linker in an option (the delay-import libraries).
    if [[ $word == -Wl,* ]]; then
        IFS=, read -ra parts <<<"${word#-Wl,}"
        for part in "${parts[@]}"; do
            [[ $part != /* && -f $part ]] && cp --parents "$part" "$kit_folder/"
        done
    fi
    # Other kits' libraries (ISA-L's, OpenSSL's) go into the kit, since no Qt kit brings them.
    if [[ $word == /*.a && $word != "$kit"/* && $word != /usr/* && -f $word ]]; then
        mkdir -p "$kit_folder/libraries"
        cp "$word" "$kit_folder/libraries/"
        word=libraries/$(basename "$word")
    fi
    word=${word//"$build/"/}
    [[ $word == "$kit"/* ]] && word='"$QT_KIT"'${word#"$kit"}
    relink+=("$word")
done
link=${relink[*]}
cat >"$kit_folder/relink.sh" <<SCRIPT
#!/bin/sh
# Links $(basename "$target") again from the object files and libraries beside this script,
# with the static Qt 5.15 for mingw-w64 at QT_KIT, on Debian 12 with g++-mingw-w64-x86-64-posix.
# usage: QT_KIT=/path/to/qt ./relink.sh
set -e
cd "\$(dirname "\$0")"
: "\${QT_KIT:?QT_KIT must name the Qt kit to link with}"
$link
./clear_qt_prefix.py "$target"
echo "$target"
SCRIPT
cp "$here/clear_qt_prefix.py" "$kit_folder/"
mkdir -p "$kit_folder/licenses"
cp -r "$isal_kit/licenses" "$kit_folder/licenses/isa-l"
cp -r "$kit/licenses/openssl" "$kit_folder/licenses/openssl"
if grep -lF -e "$build" -e "$(dirname "$kit")" -e "$(dirname "$isal_kit")" "$kit_folder/relink.sh"; then
    echo "relink.sh names a folder of this machine" >&2
    exit 1
fi
chmod +x "$kit_folder/relink.sh"
mkdir -p "$(dirname "$output")"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - "$(basename "$kit_folder")" |
    gzip -n >"$output"
