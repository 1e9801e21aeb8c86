#!/usr/bin/env bash
# The Windows installer end to end: the real executable under Wine on Xvfb, driven by xdotool, its
# worker against nginx on 127.0.0.1, a Windows user of its own: a first installation into
# "C:\Program Files", the registry and the shell link as Windows stores them, a tampered client
# refused, an update with a file held open, a client signed by the pinned signer started, a second
# start refused, a start whose per-user folder the uninstall entry does not record; all the while, DLLs planted beside the installer under the names of system DLLs
# that it uses, which Wine is told to prefer as Windows prefers a program's folder, stay unloaded.
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"

if [ $# -ne 7 ]; then
    echo "usage: $0 INSTALLER FILE_HOLDER CLIENT SIGNER_DIR PLANTED_DLL GRAB_SCREEN ARTIFACT_DIR" >&2
    echo "  CLIENT: a Windows program that writes parent.txt where it runs, naming the program that" >&2
    echo "  started it; SIGNER_DIR: the signer.pem and signer.key of the signer that INSTALLER pins;" >&2
    echo "  PLANTED_DLL: a DLL that leaves NAME.loaded beside itself when loaded" >&2
    exit 2
fi
tools=$(dirname "$0")/../../tools
# shellcheck source=../../tools/local_install_road.sh
source "$tools/local_install_road.sh"
file_holder=$(realpath "$2")
client=$(realpath "$3")
signer=$(realpath "$4")
planted_dll=$(realpath "$5")
port=${QUENVIK_E2E_HTTP_PORT:-47812}
road_begin_test "$1" "$6" "$7"

# Two packages whose client is a real Windows program: signed by the pinned signer, and the same
# with one byte of its code changed after signing.
mkdir "$tmp/client"
osslsigncode sign -certs "$signer/signer.pem" -key "$signer/signer.key" -n "Quenvik" -in "$client" \
    -out "$tmp/client/QuenvikClient.exe" >/dev/null
road_make_package "$tmp/signed.zip" "$tmp/unused-marker"
(cd "$tmp/client" && zip -q "$tmp/signed.zip" QuenvikClient.exe)
printf '\x90' | dd of="$tmp/client/QuenvikClient.exe" bs=1 seek=1100 conv=notrunc status=none
cp "$tmp/signed.zip" "$tmp/tampered.zip"
(cd "$tmp/client" && zip -q "$tmp/tampered.zip" QuenvikClient.exe)
# offer PACKAGE: nginx serves PACKAGE from now on, and the installed tree must equal unzip's of it.
offer() {
    cp "$tmp/$1" "$road_nginx_dir/www/PC/package.zip"
    rm -rf "$tmp/expected"
    unzip -q "$tmp/$1" -d "$tmp/expected"
}

road_start_nginx "$port" "$tmp/tampered.zip" "$tmp/nginx"
offer tampered.zip
road_start_xvfb "$tmp/x"
road_prepare_wine_user "$tmp/wine"
# The DLLs that the installer and its crash handler use, outside Windows' known DLLs: planted
# beside it, and preferred by Wine as Windows would prefer them there. Not VERSION: Wine's own
# GDI32 imports it at load time and so takes it from the program's folder, where Windows, whose
# GDI32 is a known DLL, never would; the installer's own VERSION import is checked in its import
# table (installer_imports_only_known_dlls).
planted_names=(uxtheme dwmapi winmm userenv netapi32 iphlpapi wtsapi32 wintrust crypt32 dbghelp)
for name in "${planted_names[@]}"; do cp "$planted_dll" "$tmp/bin/$name.dll"; done
road_wine_env+=("WINEDLLOVERRIDES=mscoree,mshtml=;$(IFS=,; echo "${planted_names[*]}")=n,b")
beside_installer=$(ls -A "$tmp/bin")
check_planted_dlls_unloaded() {
    if compgen -G "$tmp/bin/*.loaded" >/dev/null; then
        road_fail "the installer loaded DLLs planted beside it: $(cd "$tmp/bin" && echo *.loaded)"
    fi
    road_pass "no DLL planted beside the installer was loaded"
}
road_pass "a Windows user of its own in $road_wine_prefix"
program_files=$(road_wine_unix_path 'C:\Program Files')
folder=$program_files/Quenvik
shortcut=$(road_wine_desktop)/Ormvale云电脑.lnk
# Everything of the prefix that the installer may not touch, to compare afterwards.
listing_outside() {
    (cd "$road_wine_prefix/drive_c" && find . -path './Program Files/Quenvik' -prune -o -path './users' -prune \
        -o -path './windows' -prune -o -print | sort)
}
listing_outside > "$tmp/outside-before"

check_registration() {
    road_check_equal "HKEY_CURRENT_USER\\Software\\Quenvik" "$(road_reg_values 'HKEY_CURRENT_USER\Software\Quenvik')" \
"path	REG_SZ	C:\\Program Files\\Quenvik\\
pchannl	REG_SZ	zrt_ardent_vell_3"
    road_check_equal "the uninstall entry" \
        "$(road_reg_values 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvik')" \
"DisplayIcon	REG_SZ	C:\\Program Files\\Quenvik\\QuenvikClient.exe
DisplayName	REG_SZ	Ormvale云电脑
DisplayVersion	REG_SZ	v1.6
NoModify	REG_DWORD	1
NoRepair	REG_DWORD	1
Publisher	REG_SZ	tamsel
UninstallString	REG_SZ	\"C:\\Program Files\\Quenvik\\uninstall.exe\""
    [ -f "$shortcut" ] || road_fail "no desktop shortcut $shortcut"
    road_check_equal "the shell link's target" "$(python3 "$tools/windows_files.py" lnk-target "$shortcut")" \
        'C:\Program Files\Quenvik\QuenvikClient.exe'
}

# check_installation [EXTRA]: the installed tree equals unzip's (with EXTRA, a file moved aside,
# beside it), and nothing was made outside it.
check_installation() {
    local extra=${1:-}
    diff -r ${extra:+-x "$(basename "$extra")"} "$tmp/expected" "$folder" || road_fail "installed files differ from the package"
    road_pass "installed files equal the package's${extra:+, with $extra beside them}"
    listing_outside | diff "$tmp/outside-before" - || road_fail "files made outside the install folder"
    check_planted_dlls_unloaded
    road_check_equal "files beside the installer" "$(ls -A "$tmp/bin")" "$beside_installer"
    check_registration
}

# Only the refused signature may keep the installer from starting the tampered client.
mkdir "$tmp/direct"
(cd "$tmp/direct" && road_wine wine "$tmp/client/QuenvikClient.exe")
[ -f "$tmp/direct/parent.txt" ] || road_fail "the tampered client does not run by itself"
road_pass "the tampered client runs when started by itself"

echo "== first start: the user installs into C:\\Program Files"
road_start_windows_installer "$installer" "$log"
first=$road_pid
road_wait_for 60 "installer window" road_has_main_window "$first"
window=$(road_main_window "$first")
road_pass "the window shows, $road_window_width x $road_window_height"
road_wait_painted "$grab" "$window" ready
road_screenshot "$grab" "$artifacts/ready.png"
# The Windows style draws the unticked agreement box itself, white on the dark window.
road_window_pixel_is "$grab" "$window" "${road_at_agreement[0]}" $((road_at_agreement[1] - 5)) ffffff ||
    road_fail "the unticked agreement box cannot be seen"
road_pass "the unticked agreement box can be seen"
road_click "$window" "${road_at_agreement[@]}"
road_wait_painted "$grab" "$window" agreed
road_screenshot "$grab" "$artifacts/agreed.png"
road_click "$window" "${road_at_install[@]}"
road_wait_painted "$grab" "$window" installing
road_screenshot "$grab" "$artifacts/installing.png"
road_pass "installing"
road_wait_for 60 "registration" road_wine_registered
road_wait_painted "$grab" "$window" finished
road_screenshot "$grab" "$artifacts/finished.png"
road_pass "finished"
road_check_equal "package downloads" "$(road_package_downloads)" 1
check_installation

road_click "$window" "${road_at_open[@]}"
road_wait_exit "$first" 30
road_check_equal "exit code after the open button" "$road_rc" 0
sleep 1  # time enough for a wrongly started client to write its mark
[ ! -e "$folder/parent.txt" ] || road_fail "the tampered client was started"
road_pass "the tampered client was not started"
offer signed.zip

echo "== second start: an update of its own, with a file held open by a running program"
held=$folder/data/client.ini
printf 'held\n' > "$held"
# As a running client holds its libraries: others may read and rename the file, nobody may write it.
road_wine wine "$file_holder" hold 'C:\Program Files\Quenvik\data\client.ini' 'C:\holder-ready' &
holder=$!
road_wait_for 30 "file held" test -e "$road_wine_prefix/drive_c/holder-ready"
road_start_windows_installer "$installer" "$log"
second=$road_pid
road_wait_for 60 "installer window" road_has_main_window "$second"
window=$(road_main_window "$second")
road_wait_painted "$grab" "$window" finished
road_pass "finished without a click"
road_check_equal "package downloads" "$(road_package_downloads)" 2
road_check_equal "the held file, moved aside" "$(cat "${held}_old")" "held"
rm "$road_wine_prefix/drive_c/holder-ready"
wait "$holder"
check_installation "data/client.ini_old"
road_click "$window" "${road_at_open[@]}"
road_wait_exit "$second" 30
road_check_equal "exit code after the open button" "$road_rc" 0
road_wait_for 30 "the signed client's mark" test -s "$folder/parent.txt"
road_pass "the client signed by the pinned signer was started, in the install folder"
check_planted_dlls_unloaded  # the signature check used WINTRUST and CRYPT32
# Started by the desktop's shell, as the logged-on user; Wine has no elevation to drop, so only
# who started it shows here.
road_check_equal "the program that started the client" "$(tr -d '\r' <"$folder/parent.txt" | tr '[:upper:]' '[:lower:]')" \
    explorer.exe

echo "== two starts at once: one is refused"
road_check_two_starts road_start_windows_installer "$installer" "$log"
road_kill "$road_kept"
check_planted_dlls_unloaded

echo "== a per-user folder that the uninstall entry does not record: shown, not updated"
# As any program of the user could write it, and without its closing separator.
road_wine wine reg add 'HKCU\Software\Quenvik' /v path /d 'C:\Planted' /f >/dev/null 2>&1 ||
    road_fail "could not plant the per-user folder"
planted=$road_wine_prefix/drive_c/Planted
downloads=$(road_package_downloads)
road_start_windows_installer "$installer" "$log"
shown=$road_pid
road_window_height=466  # the custom area open, the folder in its path line
road_wait_for 60 "installer window with its custom area open" road_has_main_window "$shown"
window=$(road_main_window "$shown")
road_window_height=426
road_wait_painted "$grab" "$window" ready
road_screenshot "$grab" "$artifacts/folder-shown.png"
road_check_equal "package downloads" "$(road_package_downloads)" "$downloads"
[ ! -e "$planted" ] || road_fail "the planted folder was written before the user chose it"
road_pass "install mode, nothing written"
# The user chooses it: the folder gets its separator, and the registration names the files.
road_click "$window" "${road_at_agreement[@]}"
road_wait_painted "$grab" "$window" agreed
road_click "$window" "${road_at_install[@]}"
road_wait_for 60 "the end of the installation" road_installed "$grab" "$shown" "$window"
diff -r "$tmp/expected" "$planted" || road_fail "installed files differ from the package"
road_check_equal "HKEY_CURRENT_USER\\Software\\Quenvik" "$(road_reg_values 'HKEY_CURRENT_USER\Software\Quenvik')" \
"path	REG_SZ	C:\\Planted\\
pchannl	REG_SZ	zrt_ardent_vell_3"
road_check_equal "the uninstall entry's paths" \
    "$(road_reg_values 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvik' | grep -E '^(DisplayIcon|UninstallString)')" \
"DisplayIcon	REG_SZ	C:\\Planted\\QuenvikClient.exe
UninstallString	REG_SZ	\"C:\\Planted\\uninstall.exe\""
road_check_equal "the shell link's target" "$(python3 "$tools/windows_files.py" lnk-target "$shortcut")" \
    'C:\Planted\QuenvikClient.exe'
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$shown" 30
road_check_equal "exit code after the close button" "$road_rc" 0
check_planted_dlls_unloaded

if compgen -G "$artifacts/DumpFile-*.dmp" > /dev/null; then
    road_fail "an installer crashed: $(echo "$artifacts"/DumpFile-*.dmp)"
fi
road_pass "no crash dumps"

echo "PASS: Windows installer end to end"
