#!/usr/bin/env bash
# Makes a delay-import library with the functions of a system import library: linked in its place,
# the DLL is loaded at the first call of one of its functions instead of at the program's start.
# Data exports are left out, since a delay-loaded DLL cannot give data, and so are the functions
# that an earlier library of the same link exports under the same name (WINTRUST repeats CRYPT32's
# CryptSIP functions): the libraries are linked in whole, where a name may be defined once.
#
# usage: make_delay_import_library.sh DLLTOOL NM SYSTEM_IMPORT_LIBRARY OUTPUT [EARLIER_SYSTEM_IMPORT_LIBRARY...]
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
dlltool=$1 nm=$2 system_library=$3 output=$4
shift 4
dll=$("$dlltool" --identify "$system_library")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each function of an import library defines its thunk (T) and its import slot (I __imp_).
"$nm" "$system_library" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u >"$work/thunks"
for earlier in "$@"; do
    "$nm" "$earlier" 2>/dev/null | awk '$2 == "T" { print $3 }'
done | sort -u >"$work/earlier"
"$nm" "$system_library" 2>/dev/null | awk '$2 == "I" && $3 ~ /^__imp_/ { print substr($3, 7) }' | sort -u >"$work/slots"
{
    echo "LIBRARY \"$dll\""
    echo "EXPORTS"
    comm -12 "$work/thunks" "$work/slots" | comm -23 - "$work/earlier"
} >"$work/exports.def"
name=$(basename "$output" .a)
# Made in the work folder under its bare name and with a fixed prefix for its member names:
# dlltool names the library's symbols after the path it writes to, and the same input must give
# the same library wherever the build is.
(cd "$work" && "$dlltool" --input-def exports.def --dllname "$dll" --temp-prefix "$name" \
    --output-delaylib "$name.a")
mv -f "$work/$name.a" "$output"
