#!/usr/bin/env bash
# Builds the installer a second time, from a copy of the sources in other folders, with the same
# settings, and compares it byte for byte with the first: the build must put no paths, times or
# random values into the installer. Checks too that no folder of this machine is in it: not the
# sources', the build's, the Qt kit's or the home folder.
#
# usage: check_reproducible_installer.sh SOURCE_FOLDER INSTALLER SETTINGS_CACHE QT_KIT
# SETTINGS_CACHE is a CMake initial cache of the first build's settings.
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"
source_folder=$1 installer=$2 settings=$3 qt_kit=$4

for folder in "$source_folder" "$(dirname "$installer")" "$qt_kit" "$HOME"; do
    if grep -aqF "$folder" "$installer"; then
        echo "$installer names the folder $folder"
        exit 1
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quenvik-second-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sources as the checkout has them, uncommitted changes included, build folders left out.
mkdir "$work/source"
git -C "$source_folder" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_folder" --null --ignore-failed-read -T - -cf - | tar -C "$work/source" -xf -

second_build() {
    cmake -S "$work/source" -B "$work/build" -G Ninja -C "$settings" \
        -DCMAKE_TOOLCHAIN_FILE="$work/source/cmake/mingw-w64-x86_64.cmake" &&
        cmake --build "$work/build" --target setup
}
second_build >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }

second=$work/build/app/$(basename "$installer")
sha256sum "$installer" "$second"
if ! cmp "$installer" "$second"; then
    echo "the second build differs in $(cmp -l "$installer" "$second" | wc -l) bytes"
    exit 1
fi
