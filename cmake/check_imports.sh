#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL that Windows does not ship, such as the
# toolchain's C++ runtime, zlib or Qt: statically linked, it must run without DLLs beside it. The
# list holds the system DLLs that the program, its static Qt and the tests use.
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
objdump=$1
shift
system_dlls=(kernel32 ntdll user32 gdi32 shell32 ole32 oleaut32 advapi32 version crypt32 wintrust msvcrt
             imm32 uxtheme dwmapi winmm wtsapi32 userenv netapi32 ws2_32 iphlpapi dnsapi)
allowed="^($(IFS='|'; echo "${system_dlls[*]}"))\\.dll$"
shopt -s nocasematch  # the import table keeps the case the import library wrote
status=0
for program in "$@"; do
    while read -r dll; do
        if ! [[ $dll =~ $allowed ]]; then
            echo "$program imports $dll"
            status=1
        fi
    done < <("$objdump" -p "$program" | awk '/DLL Name:/ { print $3 }' | sort -u)
done
exit $status
