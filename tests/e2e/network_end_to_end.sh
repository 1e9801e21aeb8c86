#!/usr/bin/env bash
# The installer on the networks users have, end to end: natively, or the Windows executable under
# Wine with --windows. nginx on 127.0.0.1 serves over plain HTTP and over TLS with a certificate of
# a test authority that the system trusts (natively in a mount namespace of the test's own, whose
# certificate folder holds it; under Wine in the prefix's Root store, added with the certificate
# store API), and with certificates that must be refused; squid is the system's proxy (natively the
# environment, under Wine the Internet settings) and the only one that resolves the update server's
# name. Installations: update info over HTTP and package over TLS; both over TLS; the package's
# certificate untrusted, for another host, expired: the failure box, nothing downloaded; both over
# TLS through the proxy; the proxy wanting credentials (natively named with them in the proxy
# setting, where they are not used), and no proxy: the failure box.
# shellcheck source-path=SCRIPTDIR source=../../tools/strict_mode.sh
source "$(dirname "$0")/../../tools/strict_mode.sh"

usage() {
    echo "usage: $0 [--windows TRUST_ROOT] HTTP_INSTALLER TLS_INSTALLER PROXIED_INSTALLER GRAB_SCREEN ARTIFACT_DIR" >&2
    echo "  HTTP_INSTALLER asks http://127.0.0.1:HTTP_PORT, TLS_INSTALLER https://localhost:TLS_PORT," >&2
    echo "  PROXIED_INSTALLER https://$proxied_host:TLS_PORT (QUENVIK_E2E_HTTP_PORT, QUENVIK_E2E_HTTPS_PORT);" >&2
    echo "  TRUST_ROOT: the Windows program that adds a certificate to the Root store" >&2
    exit 2
}
proxied_host=quenvik-updates.test
windows=""
if [ "${1:-}" = --windows ]; then
    [ $# -eq 7 ] || usage
    windows=$(realpath "$2")
    shift 2
fi
[ $# -eq 5 ] || usage
http_port=${QUENVIK_E2E_HTTP_PORT:-47812}
tls_port=${QUENVIK_E2E_HTTPS_PORT:-47823}
proxy_port=$((tls_port + 4))
here=$(dirname "$0")

# shellcheck source=../../tools/local_install_road.sh
source "$here/../../tools/local_install_road.sh"
# Natively the system's certificate folder is the only place the network layer takes roots from.
[ -n "$windows" ] || road_own_mount_namespace "$0" "$@"
road_begin_test "$1" "$4" "$5"
http_installer=$installer
copy_installer() {  # INSTALLER NAME: a copy in a folder of its own, where it keeps its package
    mkdir "$tmp/$2"
    cp "$1" "$tmp/$2/"
    echo "$tmp/$2/$(basename "$1")"
}
tls_installer=$(copy_installer "$2" tls)
proxied_installer=$(copy_installer "$3" proxied)

certificates=$tmp/certificates
"$here/../fixtures/make_tls_certificates.sh" "$certificates" localhost "$proxied_host"
road_make_package "$tmp/package.zip" "$tmp/unused-marker"
unzip -q "$tmp/package.zip" -d "$tmp/expected"
road_start_nginx "$http_port" "$tmp/package.zip" "$tmp/nginx" "$(road_tls_servers "$tls_port" "$certificates" "$tmp/nginx")"
road_start_xvfb "$tmp/x"

if [ -n "$windows" ]; then
    road_prepare_wine_user "$tmp/wine"
    road_trust_authority "$certificates/ca.pem" "$windows"
    road_pass "the test authority is in the prefix's Root store"
    folder=$(road_wine_unix_path 'C:\Program Files')/Quenvik
    start_installer() { road_start_windows_installer "$1" "$log"; }
    registered() { road_wine_registered; }
    # The Internet settings' value that the control panel writes: version, counter, flags (direct
    # and a proxy server), then the server, the bypass list and the script address with their lengths.
    use_system_proxy() {
        local settings
        settings=$(python3 -c 'import struct, sys
server = sys.argv[1].encode(); bypass = b"<local>"
print((struct.pack("<IIII", 0x46, 1, 3, len(server)) + server + struct.pack("<I", len(bypass)) + bypass
       + struct.pack("<I", 0) + bytes(32)).hex())' "127.0.0.1:$proxy_port")
        road_wine wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
            /v DefaultConnectionSettings /t REG_BINARY /d "$settings" /f >/dev/null 2>&1
    }
    use_no_proxy() {
        road_wine wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
            /v DefaultConnectionSettings /f >/dev/null 2>&1 || true
    }
else
    road_trust_authority "$certificates/ca.pem"
    road_pass "the test authority is in this namespace's certificate folder"
    user=$tmp/user
    road_prepare_user "$user"
    folder=$user/pf/Quenvik
    start_installer() { road_start_installer "$user" "$1" "$log"; }
    registered() { road_registered "$user"; }
    # As curl users write it: HTTPS_PROXY in capitals, no scheme; credentials in it are not sent.
    use_system_proxy() { export http_proxy=${1:-}127.0.0.1:$proxy_port HTTPS_PROXY=${1:-}127.0.0.1:$proxy_port; }
    use_no_proxy() { unset http_proxy HTTPS_PROXY; }
fi

offer() {  # ZIP_URL: what the update info names from now on
    printf '{"zipUrl": "%s"}\n' "$1" > "$road_nginx_dir/www/PC/zrt_updateInfo"
}
listing() {
    (cd "$folder" 2>/dev/null && find . | sort) || true
}

# install INSTALLER WHAT: the installation succeeds (the first one after a click on the agreement
# and the install button, later ones as updates by themselves), and the installed tree is the
# package's.
install() {
    local downloads
    downloads=$(road_package_downloads)
    start_installer "$1"
    local pid=$road_pid window
    road_wait_for 60 "installer window" road_has_main_window "$pid"
    window=$(road_main_window "$pid")
    if ! registered; then
        road_wait_painted "$grab" "$window" ready
        road_click "$window" "${road_at_agreement[@]}"
        road_wait_painted "$grab" "$window" agreed
        road_click "$window" "${road_at_install[@]}"
    fi
    road_wait_for 120 "the end of the installation" road_installed "$grab" "$pid" "$window"
    road_screenshot "$grab" "$artifacts/$2.png"
    road_check_equal "$2: package downloads" "$(road_package_downloads)" $((downloads + 1))
    diff -r "$tmp/expected" "$folder" || road_fail "$2: installed files differ from the package"
    road_check_equal "$2: files beside the installer" "$(ls -A "$(dirname "$1")")" "$(basename "$1")"
    road_click "$window" "${road_at_close[@]}"
    road_wait_exit "$pid" 30
    road_pass "$2: installed"
}

# refused INSTALLER WHAT: the installation ends in the failure box; nothing was downloaded and the
# install folder is as it was.
refused() {
    local downloads before pid box
    downloads=$(road_package_downloads)
    before=$(listing)
    start_installer "$1"
    pid=$road_pid
    road_wait_for 90 "failure box" road_has_message_box "$pid"
    box=$(road_message_box "$pid")
    road_check_equal "$2: the box's title" "$(road_xdotool getwindowname "$box")" "错误"
    road_screenshot "$grab" "$artifacts/$2.png"
    road_check_equal "$2: package downloads" "$(road_package_downloads)" "$downloads"
    road_check_equal "$2: install folder unchanged" "$(listing)" "$before"
    road_check_equal "$2: files beside the installer" "$(ls -A "$(dirname "$1")")" "$(basename "$1")"
    road_press "$box" Return
    road_wait_exit "$pid" 30
    road_pass "$2: refused"
}

echo "== update info over HTTP, package over TLS"
offer "https://localhost:$tls_port/PC/package.zip"
install "$http_installer" http-then-tls

echo "== both over TLS"
install "$tls_installer" tls

echo "== certificates that must be refused"
offer "https://localhost:$((tls_port + 1))/PC/package.zip"
refused "$tls_installer" untrusted-certificate
offer "https://localhost:$((tls_port + 2))/PC/package.zip"
refused "$tls_installer" certificate-for-another-host
offer "https://localhost:$((tls_port + 3))/PC/package.zip"
refused "$tls_installer" expired-certificate

echo "== through the system's proxy, the only one that knows the update server"
offer "https://$proxied_host:$tls_port/PC/package.zip"
refused "$proxied_installer" no-proxy
use_system_proxy
road_start_squid "$proxy_port" "$tmp/squid" "$proxied_host"
install "$proxied_installer" through-the-proxy
road_check_equal "tunnels through the proxy" "$(road_squid_tunnels)" 2
road_stop_squid
road_start_squid "$proxy_port" "$tmp/squid-credentials" "$proxied_host" user:secret
use_system_proxy user:secret@
refused "$proxied_installer" proxy-wants-credentials
use_no_proxy

echo "PASS: the installer on the networks users have"
