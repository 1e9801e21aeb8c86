#!/usr/bin/env bash
# Signs a Windows executable in place with osslsigncode; run by the build right after the link.
# A password comes only from the file named by osslsigncode's -readpass, so it is on no command
# line and in no log. If signing fails, the executable is removed: an unsigned file must not
# stand where the build's signed one is expected, and the next build links and signs it again.
#
# usage: sign_executable.sh EXECUTABLE OSSLSIGNCODE_SIGN_OPTIONS...
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
executable=$1
shift
signed=$executable.signed
if ! output=$(osslsigncode sign "$@" -in "$executable" -out "$signed" 2>&1); then
    printf '%s\n' "$output" >&2
    echo "signing $executable failed; the unsigned file is removed" >&2
    rm -f "$executable" "$signed"
    exit 1
fi
mv -f "$signed" "$executable"
