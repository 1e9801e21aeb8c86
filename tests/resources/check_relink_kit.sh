#!/usr/bin/env bash
# The installer's relinking kit, unpacked elsewhere and linked with the same Qt kit, gives the
# installer again, byte for byte: it holds everything the link takes from this build and from the
# kits that no Qt kit brings. As on another machine, the link runs with the Qt kit at a folder of
# its own and the folder of this machine's kits (and this build) out of reach, in a mount namespace.
#
# usage: check_relink_kit.sh RELINK_KIT QT_KIT INSTALLER
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"
if [ "${1:-}" = --hidden ]; then
    # In the namespace: the Qt kit at a place of its own, then everything beside it hidden.
    shift
    relink_kit=$1 qt_kit=$2 build=$3 work=$4
    mkdir -p "$work/qt"
    mount --bind "$qt_kit" "$work/qt"
    mount -t tmpfs -o ro none "$(dirname "$qt_kit")"
    mount -t tmpfs -o ro none "$build"
    tar -C "$work" -xzf "$relink_kit"
    unpacked=$(echo "$work"/*-relink)
    relinked=$(QT_KIT=$work/qt "$unpacked/relink.sh")
    cp "$unpacked/$relinked" "$work/relinked.exe"
    exit
fi
relink_kit=$(realpath "$1") qt_kit=$(realpath "$2") installer=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A user namespace where this is not root already (none can be made inside a chroot, where CI may be).
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--user --map-root-user)
cp "$relink_kit" "$work/kit.tar.gz"
unshare "${as_root[@]}" --mount --propagation private \
    bash "$(realpath "$0")" --hidden "$work/kit.tar.gz" "$qt_kit" "$(dirname "$(dirname "$installer")")" "$work"
sha256sum "$installer" "$work/relinked.exe"
cmp "$installer" "$work/relinked.exe"
