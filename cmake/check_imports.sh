#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL that Windows does not ship, such as the
# toolchain's C++ runtime or zlib: statically linked, it must run without DLLs beside it.
set -euo pipefail
objdump=$1
shift
allowed='^(KERNEL32|USER32|SHELL32|VERSION|ADVAPI32|CRYPT32|WINTRUST|msvcrt)\.dll$'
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
