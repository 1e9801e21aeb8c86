#!/usr/bin/env bash
# The run command: builds the installer against a local nginx serving a sample client package over
# HTTPS, as real update servers do, with a certificate authority of the demo's own that the system
# trusts for the demo (natively in a mount namespace of its own, which needs root or sudo; under
# Wine in the prefix's Root store), and installs it: in your X session if there is one, else on
# Xvfb, with screenshots of each state. With --windows, the Windows installer does the same under
# Wine, in a Wine prefix of its own.
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
cd "$(dirname "$0")/.."

windows=false
case "${1:-}" in
    "") ;;
    --windows) windows=true ;;
    *) echo "usage: $0 [--windows]" >&2; exit 64 ;;
esac

tools/install_dependencies.sh
# shellcheck source=local_install_road.sh
source tools/local_install_road.sh
$windows || road_own_mount_namespace "$PWD/tools/run.sh" "$@"
# The demo presets of CMakePresets.json ask the nginx on this port, as https://localhost.
port=47813
cmake --preset demo
cmake --build --preset demo
if $windows; then
    QUENVIK_WINDOWS_QT_KIT=$(tools/build_windows_qt_kit.sh)
    QUENVIK_WINDOWS_ISAL_KIT=$(tools/build_windows_isal_kit.sh)
    export QUENVIK_WINDOWS_QT_KIT QUENVIK_WINDOWS_ISAL_KIT
    cmake --preset demo-windows
    cmake --build --preset demo-windows
    built_installer=build-demo-mingw/app/setup_zrt_ardent_vell_3.exe
    trust_root=$PWD/build-demo-mingw/tools/trust_root.exe
    shots=$PWD/build-demo-mingw/screenshots
else
    built_installer=build-demo/app/setup_zrt_ardent_vell_3
    trust_root=""
    shots=$PWD/build-demo/screenshots
fi

demo=$(dirname "$shots")/demo
grab=$PWD/build-demo/tools/grab_screen
trap road_cleanup EXIT
trap 'exit 130' INT TERM
rm -rf "$demo"
mkdir -p "$demo/bin"
# The installer downloads the package into its own folder.
cp "$built_installer" "$demo/bin/"
installer=$demo/bin/$(basename "$built_installer")
road_make_package "$demo/package.zip" "$demo/client-was-started"
road_nginx_certificates=$demo/certificates
tests/fixtures/make_tls_certificates.sh "$road_nginx_certificates" localhost
road_start_nginx "$port" "$demo/package.zip" "$demo/nginx"
# A user of its own: your home, settings and programs stay untouched.
user=$demo/user
road_prepare_user "$user"

# The Windows user of the demo's own, and the demo's authority trusted as a root.
prepare_user() {
    if $windows; then road_prepare_wine_user "$demo/wine"; fi
    road_trust_authority "$road_nginx_certificates/ca.pem" "$trust_root"
}

start_installer() {
    if $windows; then
        road_start_windows_installer "$installer" "$demo/installer.log"
    else
        road_start_installer "$user" "$installer" "$demo/installer.log"
    fi
}

registered() {
    if $windows; then road_wine_registered; else road_registered "$user"; fi
}

show_results() {
    if ! registered; then
        echo "== nothing installed: the installer was closed before it finished"
        return 0
    fi
    local folder
    if $windows; then
        folder=$(road_wine_unix_path 'C:\Program Files\Quenvik')
    else
        folder=$user/pf/Quenvik
    fi
    echo "== installed into $folder"
    find "$folder" -printf '%M %8s %P\n' | sort -k3
    if $windows; then
        local key
        for key in 'HKEY_CURRENT_USER\Software\Quenvik' \
                   'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvik'; do
            echo "== registry: $key"
            road_reg_values "$key"
        done
        echo "== desktop shortcut"
        python3 tools/windows_files.py lnk-target "$(road_wine_desktop)/Ormvale云电脑.lnk"
    else
        local registry
        registry=$(road_registry "$user")
        echo "== registry (INI files below $registry)"
        find "$registry" -name '*.ini' -printf '%P\n' -exec cat {} \;
        echo "== desktop shortcut"
        ls -l "$user/home/Desktop"
    fi
}

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry > /dev/null 2>&1; then
    road_display=$DISPLAY
    # The installer runs with a home of its own, where the X authority file is not.
    if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
        export XAUTHORITY=$HOME/.Xauthority
    fi
    prepare_user
    start_installer
    echo "The installer is open on $DISPLAY. Close it when done."
    wait "$road_pid" || true
    show_results
    exit 0
fi

echo "== no X session: the installer on Xvfb, driven through its states"
rm -rf "$shots"
mkdir -p "$shots"
road_start_xvfb "$demo/x"
prepare_user
start_installer
installer_pid=$road_pid
road_wait_for 60 "installer window" road_has_main_window "$installer_pid"
window=$(road_main_window "$installer_pid")
road_wait_painted "$grab" "$window" ready
road_screenshot "$grab" "$shots/1-ready.png"
road_click "$window" "${road_at_agreement[@]}"
road_wait_painted "$grab" "$window" agreed
road_screenshot "$grab" "$shots/2-agreed.png"
road_click "$window" "${road_at_install[@]}"
road_wait_painted "$grab" "$window" installing
road_screenshot "$grab" "$shots/3-installing.png"
road_wait_for 60 "registration" registered
road_wait_painted "$grab" "$window" finished
road_screenshot "$grab" "$shots/4-finished.png"
road_click "$window" "${road_at_close[@]}"
road_wait_exit "$installer_pid" 30
show_results
echo "== screenshots"
ls "$shots"/*.png
