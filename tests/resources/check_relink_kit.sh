#!/usr/bin/env bash
# The installer's relinking kit, unpacked elsewhere and linked with the same Qt kit, gives the
# installer again, byte for byte: it holds everything the link takes from this build.
#
# usage: check_relink_kit.sh RELINK_KIT QT_KIT INSTALLER
source "$(dirname "$0")/../../tools/strict_mode.sh"
relink_kit=$1 qt_kit=$2 installer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$relink_kit"
relinked=$(QT_KIT=$qt_kit "$work"/*/relink.sh)
relinked=$(echo "$work"/*/"$relinked")
sha256sum "$installer" "$relinked"
cmp "$installer" "$relinked"
