#!/usr/bin/env bash
# The signed installer's signature, checked by osslsigncode and, when given, by the installer's own
# check on OpenSSL (the native build's check_signature), each with the test root as the only
# anchor and the test signer pinned: the file as signed passes, and fails with one byte of its code
# changed after signing.
#
# usage: check_installer_signature.sh INSTALLER ROOT_PEM SIGNER_SHA256_FILE [CHECK_SIGNATURE]
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"
installer=$1 root=$2 signer=$(cat "$3") check_signature=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tampered=$work/tampered.exe
cp "$installer" "$tampered"
# A byte of the code section, well inside the image.
printf '\x90' | dd of="$tampered" bs=1 seek=4100 conv=notrunc status=none
if cmp -s "$installer" "$tampered"; then
    echo "the byte at 4100 is 0x90 already; the tampered copy is unchanged" >&2
    exit 1
fi

by_osslsigncode() { osslsigncode verify -CAfile "$root" -require-leaf-hash "sha256:$signer" -in "$1"; }
by_own_check() { "$check_signature" "$1" "$root" "$signer"; }
checkers=(by_osslsigncode)
[ -z "$check_signature" ] || checkers+=(by_own_check)

failed=0
# expect FILE OUTCOME WHAT: every checker finds FILE trusted or refused.
expect() {
    local file=$1 expected=$2 what=$3 checker outcome
    for checker in "${checkers[@]}"; do
        echo "== $checker: $what"
        if "$checker" "$file"; then outcome=trusted; else outcome=refused; fi
        if [ "$outcome" != "$expected" ]; then
            echo "FAIL: $checker: $what: $outcome"
            failed=1
        fi
    done
}
expect "$installer" trusted "the installer as signed"
expect "$tampered" refused "one byte changed after signing"
exit "$failed"
