#!/usr/bin/env bash
# The Windows build's crash dump, made under Wine, read by lldb: the process ends with the
# access-violation code and lldb finds that exception and the crashed program in the dump. The
# crashed program's folder holds a planted DbgHelp.dll that Wine is told to prefer, as Windows
# prefers a DLL in the program's folder: the dump comes from System32's, the planted one is never
# loaded.
# usage: check_windows_crash_dump.sh WINE_RUNNER CRASHER_EXE PLANTED_DLL
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
runner=$1
folder=$(mktemp -d)
trap 'rm -rf -- "$folder"' EXIT
mkdir "$folder/program"
cp "$2" "$folder/program/"
crasher=$folder/program/$(basename "$2")
cp "$3" "$folder/program/DbgHelp.dll"
# The build's prefix, as for the crasher where it was built.
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$2")" && pwd)/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml=;dbghelp=n,b"

status=0
"$runner" "$crasher" null "Z:${folder//\//\\}" || status=$?
# Wine ends the Unix process with the low byte of the Windows exit code 0xC0000005.
[[ $status -eq 5 ]] || { echo "exit status $status, expected 5 (0xC0000005)"; exit 1; }
dumps=("$folder"/DumpFile-*.dmp)
[[ ${#dumps[@]} -eq 1 && -s ${dumps[0]} ]] || { echo "no dump in $folder"; exit 1; }
[[ $(head -c 4 "${dumps[0]}") == MDMP ]] || { echo "not a minidump"; exit 1; }

# Debian's lldb 14 looks for its Python module in the wrong folder.
report=$(PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages \
         lldb --batch -c "${dumps[0]}" -o "thread list" -o "image list" 2>&1)
grep -q "Exception 0xc0000005" <<<"$report" || { echo "$report"; exit 1; }
grep -q "test_crasher.exe" <<<"$report" || { echo "$report"; exit 1; }
[[ ! -e $folder/program/DbgHelp.dll.loaded ]] || { echo "the planted DbgHelp.dll was loaded"; exit 1; }
echo "dump read by lldb: $(grep -m1 'stop reason' <<<"$report")"
