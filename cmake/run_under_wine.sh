#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine: a prefix inside the build folder
# (WINEPREFIX, set by the test command, or one next to the executable's folder), no debug output
# but errors about modules, so that a missing DLL still shows.
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
program=$1
shift
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine names files in the locale's character set (in the C locale the name "COM⁴" becomes the
# device "COM4"): the tests' names need UTF-8, whatever locale the machine has.
export LC_ALL=C.UTF-8
# Wine keeps QT_* variables of Linux programs from Windows programs, and hands on WINEQT_* as
# QT_*: the tests' Qt settings (platform, logging) reach the program that way.
while IFS='=' read -r name _; do
    [[ $name == QT_* ]] && export "WINE$name=${!name}"
done < <(env)
exec wine "$program" "$@"
