#!/usr/bin/env bash
# The installer end to end: its window on Xvfb driven by xdotool, its worker against nginx on
# 127.0.0.1: a first installation, an update, a second start refused, a start after a killed one,
# and a start whose per-user folder the uninstall entry does not record.
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 INSTALLER GRAB_SCREEN ARTIFACT_DIR" >&2
    exit 2
fi
# shellcheck source=../../tools/local_install_road.sh
source "$(dirname "$0")/../../tools/local_install_road.sh"
port=${QUENVIK_E2E_HTTP_PORT:-47812}
road_begin_test "$1" "$2" "$3"
marker=$tmp/client-was-started
road_make_package "$tmp/package.zip" "$marker"
unzip -q "$tmp/package.zip" -d "$tmp/expected"

road_start_nginx "$port" "$tmp/package.zip" "$tmp/nginx"
road_start_xvfb "$tmp/x"
user=$tmp/user
road_prepare_user "$user"
folder=$user/pf/Quenvik
product_ini=$(road_product_ini "$user")
uninstall_ini=$(road_uninstall_ini "$user")
shortcut=$user/home/Desktop/Ormvale云电脑.lnk

# Windows paths written on Linux: backslashes are separators too.
as_posix() {
    sed -e 's|\\|/|g' -e 's|//*|/|g' <<< "$1"
}

check_installation() {
    diff -r "$tmp/expected" "$folder" || road_fail "installed files differ from the package"
    road_pass "installed files equal the package's"
    # Nothing made elsewhere, as a folder named with the install path's backslashes would be.
    road_check_equal "folders in Program Files" "$(cd "$user/pf" && echo *)" "Quenvik"
    road_check_equal "folders beside Program Files" "$(cd "$user" && echo *)" "config home pf run"
    road_check_equal "files left beside the installer" "$(ls -A "$tmp/bin")" "$(basename "$installer")"

    road_check_equal "path" "$(as_posix "$(road_ini_value "$product_ini" path)")" "$folder/"
    road_check_equal "pchannl" "$(road_ini_value "$product_ini" pchannl)" "zrt_ardent_vell_3"
    road_check_equal "DisplayIcon" "$(as_posix "$(road_ini_value "$uninstall_ini" DisplayIcon)")" "$folder/QuenvikClient.exe"
    road_check_equal "DisplayName" "$(road_ini_value "$uninstall_ini" DisplayName)" "Ormvale云电脑"
    road_check_equal "DisplayVersion" "$(road_ini_value "$uninstall_ini" DisplayVersion)" "v1.6"
    road_check_equal "NoModify" "$(road_ini_value "$uninstall_ini" NoModify)" "1"
    road_check_equal "NoRepair" "$(road_ini_value "$uninstall_ini" NoRepair)" "1"
    road_check_equal "Publisher" "$(road_ini_value "$uninstall_ini" Publisher)" "tamsel"
    road_check_equal "UninstallString" "$(as_posix "$(road_ini_value "$uninstall_ini" UninstallString)")" \
        "\"$folder/uninstall.exe\""
    [ -L "$shortcut" ] || road_fail "no desktop shortcut $shortcut"
    road_check_equal "desktop shortcut" "$(as_posix "$(readlink "$shortcut")")" "$folder/QuenvikClient.exe"
}

echo "== first start: the user installs"
road_start_installer "$user" "$installer" "$log"
first=$road_pid
road_wait_for 30 "installer window" road_has_main_window "$first"
window=$(road_main_window "$first")
road_pass "the window shows, $road_window_width x $road_window_height"
road_wait_painted "$grab" "$window" ready
road_screenshot "$grab" "$artifacts/ready.png"
road_click "$window" "${road_at_agreement[@]}"
road_wait_painted "$grab" "$window" agreed
road_pass "agreement ticked"
road_click "$window" "${road_at_install[@]}"
road_wait_painted "$grab" "$window" installing
road_screenshot "$grab" "$artifacts/installing.png"
road_pass "installing"
road_wait_for 60 "registration" road_registered "$user"
road_wait_painted "$grab" "$window" finished
road_screenshot "$grab" "$artifacts/finished.png"
road_pass "finished"
road_check_equal "package downloads" "$(road_package_downloads)" 1
check_installation

# The client may run, so that only the refused signature keeps it from being started.
chmod 755 "$folder/QuenvikClient.exe"
road_click "$window" "${road_at_open[@]}"
road_wait_exit "$first" 30
road_check_equal "exit code after the open button" "$road_rc" 0
[ ! -e "$marker" ] || road_fail "the unsigned client was started"
road_pass "the unsigned client was not started"

echo "== second start: the registered folder is updated by itself"
# Damage a file and the registration, all but the folder that both keys record (as an earlier
# version's entry would differ); all must come back.
printf 'damaged\n' > "$folder/data/maps/world.pak"
sed -i 's/^pchannl=.*/pchannl=another_channel/' "$product_ini"
sed -i -e 's/^DisplayVersion=.*/DisplayVersion=v1.5/' -e '/^DisplayName=/d' "$uninstall_ini"
road_start_installer "$user" "$installer" "$log"
second=$road_pid
road_wait_for 30 "installer window" road_has_main_window "$second"
window=$(road_main_window "$second")
road_wait_for 60 "the end of the update" road_installed "$grab" "$second" "$window"
road_pass "finished without a click"
road_check_equal "package downloads" "$(road_package_downloads)" 2
check_installation
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$second" 30
road_check_equal "exit code after the close button" "$road_rc" 0

echo "== two starts at once: one is refused"
road_check_two_starts road_start_installer "$user" "$installer" "$log"

echo "== a start after a killed instance"
road_kill "$road_kept"
road_start_installer "$user" "$installer" "$log"
last=$road_pid
road_wait_for 30 "installer window" road_has_main_window "$last"
road_has_message_box "$last" && road_fail "a start after a killed instance is refused"
road_pass "the window shows, no refusal"
window=$(road_main_window "$last")
road_wait_for 60 "the end of the update" road_installed "$grab" "$last" "$window"
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$last" 30
road_check_equal "exit code after the close button" "$road_rc" 0

echo "== a per-user folder that the uninstall entry does not record: shown, not updated"
# As any program of the user could write it, and without its closing separator.
planted=$user/planted
sed -i "s|^path=.*|path=$planted|" "$product_ini"
downloads=$(road_package_downloads)
road_start_installer "$user" "$installer" "$log"
shown=$road_pid
road_window_height=466  # the custom area open, the folder in its path line
road_wait_for 30 "installer window with its custom area open" road_has_main_window "$shown"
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
road_check_equal "path" "$(road_ini_value "$product_ini" path)" "$planted/"
road_check_equal "DisplayIcon" "$(road_ini_value "$uninstall_ini" DisplayIcon)" "$planted/QuenvikClient.exe"
road_check_equal "UninstallString" "$(road_ini_value "$uninstall_ini" UninstallString)" "\"$planted/uninstall.exe\""
road_check_equal "desktop shortcut" "$(readlink "$shortcut")" "$planted/QuenvikClient.exe"
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$shown" 30
road_check_equal "exit code after the close button" "$road_rc" 0

# The installers ran in the artifact folder, where a crash would have left its dump.
if compgen -G "$artifacts/DumpFile-*.dmp" > /dev/null; then
    road_fail "an installer crashed: $(echo "$artifacts"/DumpFile-*.dmp)"
fi
road_pass "no crash dumps"

echo "PASS: installer end to end"
