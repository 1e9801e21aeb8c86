#!/usr/bin/env bash
# The run command: builds the installer against a local nginx serving a sample client package and
# installs it: in your X session if there is one, else on Xvfb, with screenshots of each state.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh
port=47813
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DQUENVIK_UPDATE_INFO_URL="http://127.0.0.1:$port/PC/zrt_updateInfo"
cmake --build build-demo --target setup grab_screen

# shellcheck source=local_install_road.sh
source tools/local_install_road.sh
demo=$PWD/build-demo/demo
grab=$PWD/build-demo/tools/grab_screen
trap road_cleanup EXIT
trap 'exit 130' INT TERM
rm -rf "$demo"
mkdir -p "$demo/bin"
# The installer downloads the package into its own folder.
cp build-demo/app/setup_zrt_ardent_vell_3 "$demo/bin/"
installer=$demo/bin/setup_zrt_ardent_vell_3
road_make_package "$demo/package.zip" "$demo/client-was-started"
road_start_nginx "$port" "$demo/package.zip" "$demo/nginx"
# A user of its own: your home, settings and programs stay untouched.
user=$demo/user
road_prepare_user "$user"
folder=$user/pf/Quenvik

show_results() {
    if ! road_registered "$user"; then
        echo "== nothing installed: the installer was closed before it finished"
        return 0
    fi
    echo "== installed into $folder"
    find "$folder" -printf '%M %8s %P\n' | sort -k3
    local registry
    registry=$(road_registry "$user")
    echo "== registry (INI files below $registry)"
    find "$registry" -name '*.ini' -printf '%P\n' -exec cat {} \;
    echo "== desktop shortcut"
    ls -l "$user/home/Desktop"
}

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry > /dev/null 2>&1; then
    road_display=$DISPLAY
    # The installer runs with a home of its own, where the X authority file is not.
    if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
        export XAUTHORITY=$HOME/.Xauthority
    fi
    road_start_installer "$user" "$installer" "$demo/installer.log"
    echo "The installer is open on $DISPLAY; it installs into $folder. Close it when done."
    wait "$road_pid" || true
    show_results
    exit 0
fi

echo "== no X session: the installer on Xvfb, driven through its states"
shots=$PWD/build-demo/screenshots
rm -rf "$shots"
mkdir -p "$shots"
road_start_xvfb "$demo/x"
road_start_installer "$user" "$installer" "$demo/installer.log"
installer_pid=$road_pid
road_wait_for 30 "installer window" road_has_main_window "$installer_pid"
window=$(road_main_window "$installer_pid")
road_wait_painted "$grab" "$window" ready
road_screenshot "$grab" "$shots/1-ready.png"
road_click "$window" "${road_at_agreement[@]}"
road_wait_painted "$grab" "$window" agreed
road_screenshot "$grab" "$shots/2-agreed.png"
road_click "$window" "${road_at_install[@]}"
road_wait_painted "$grab" "$window" installing
road_screenshot "$grab" "$shots/3-installing.png"
road_wait_for 60 "registration" road_registered "$user"
road_wait_painted "$grab" "$window" finished
road_screenshot "$grab" "$shots/4-finished.png"
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$installer_pid" 30
show_results
echo "== screenshots"
ls "$shots"/*.png
