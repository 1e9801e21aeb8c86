# shellcheck shell=bash disable=SC2034
# Shared by the end-to-end test and the demo (sourced, not run): a private nginx on 127.0.0.1 that
# serves the update-info document and a package, a private Xvfb, and the installer driven by xdotool.
# Callers source tools/strict_mode.sh and call road_cleanup on exit.

road_nginx_pid=""
road_nginx_dir=""
road_squid_pid=""
road_squid_dir=""
# Set to a folder of tests/fixtures/make_tls_certificates.sh's identities before road_start_nginx,
# nginx serves over TLS as localhost, with the trusted one.
road_nginx_certificates=""
road_xvfb_pid=""
road_x_dir=""
road_display=""
road_installer_pids=()
road_refused=""
road_kept=""
road_wine_prefix=""
road_wine_env=()

road_failure=""

road_fail() {
    road_failure=$*
    echo "FAIL: $*" >&2
    exit 1
}

road_pass() {
    echo "ok: $*"
}

# road_check_equal WHAT ACTUAL EXPECTED: fails unless ACTUAL is EXPECTED.
road_check_equal() {
    [ "$2" = "$3" ] || road_fail "$1: '$2', expected '$3'"
    road_pass "$1: $3"
}

# road_begin_test INSTALLER GRAB_SCREEN ARTIFACTS: the start of an end-to-end test. It sets
# artifacts (ARTIFACTS, emptied of an earlier run's pictures, logs and dumps), log (the installers'
# output there), grab, tmp (a scratch folder removed at the end, by road_finish_test on exit) and
# installer: a copy of INSTALLER of its own in tmp, since the installer stores the package in its
# own folder.
road_begin_test() {
    grab=$(realpath "$2")
    mkdir -p "$3"
    artifacts=$(realpath "$3")
    log=$artifacts/installer.log
    tmp=$(mktemp -d)
    trap 'road_finish_test "$grab" "$artifacts" "$tmp"' EXIT
    trap 'exit 130' INT TERM
    rm -f "$artifacts"/*.png "$artifacts"/*.log "$artifacts"/DumpFile-*.dmp
    # Which proxy the installers use is the test's to say, never the environment's that runs it.
    unset http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
    mkdir "$tmp/bin"
    cp "$1" "$tmp/bin/"
    installer=$tmp/bin/$(basename "$1")
}

# road_finish_test GRAB_SCREEN ARTIFACTS TMP: the end-to-end tests' exit trap. After a failure it
# keeps the screen, Xvfb's and nginx's logs in ARTIFACTS; then it ends everything and removes TMP.
road_finish_test() {
    local status=$?
    if [ "$status" -ne 0 ] && [ -n "$road_xvfb_pid" ]; then
        road_screenshot "$1" "$2/failure.png" || true
        cp "$road_x_dir/xvfb.log" "$road_nginx_dir/error.log" "$2/" 2>/dev/null || true
        echo "screen at the failure: $2/failure.png; installer output, Xvfb's and nginx's logs beside it" >&2
    fi
    [ "$status" -eq 0 ] || road_report_state "$2" >&2
    road_cleanup
    rm -rf "$3"
}

# road_report_state ARTIFACTS: what a failure left behind, for a log that is all one sees of a run
# elsewhere: the installers still running, their windows and (natively) their threads' stacks, and
# the ends of the installers' output and of the servers' logs.
road_report_state() {
    local pid file
    echo "== state at the failure"
    for pid in "${road_installer_pids[@]}"; do
        road_running "$pid" || continue
        echo "installer $pid still runs; its visible windows (id width height): $(road_visible_windows "$pid" | tr '\n' ' ')"
        if [ -z "$road_wine_prefix" ] && command -v gdb >/dev/null; then
            gdb -p "$pid" -batch -ex 'thread apply all bt 8' 2>/dev/null | grep -E '^(Thread|#)' | head -n 30
        fi
    done
    for file in "$1/installer.log" "$road_nginx_dir/access.log" "$road_nginx_dir/error.log" \
        "$road_squid_dir/access.log" "$road_squid_dir/cache.log"; do
        [ -s "$file" ] || continue
        echo "-- the end of $file"
        tail -n 4 "$file"
    done
    [ -z "$road_failure" ] || echo "== the failure: $road_failure"
}

# road_wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
road_wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || road_fail "no $what within ${seconds}s"
        sleep 0.1
    done
}

# road_make_package ZIP MARKER: the demo client package. The client is a script that creates MARKER
# when it runs; a few MB of random data make the download last a moment under the rate limit.
road_make_package() {
    local zip_file marker=$2 tree
    zip_file=$(realpath "$1")
    tree=$(mktemp -d)
    mkdir -p "$tree/data/maps" "$tree/data/sounds"
    printf '#!/bin/sh\n# Stand-in for the client: leaves a trace when it is started.\n: > "%s"\n' "$marker" \
        > "$tree/QuenvikClient.exe"
    printf '#!/bin/sh\necho "Quenvik uninstaller"\n' > "$tree/uninstall.exe"
    chmod 755 "$tree/QuenvikClient.exe" "$tree/uninstall.exe"
    printf '[client]\nregion=auto\n' > "$tree/data/client.ini"
    head -c 3000000 /dev/urandom > "$tree/data/maps/world.pak"
    head -c 1000000 /dev/urandom > "$tree/data/sounds/ui.bank"
    seq 1 20000 > "$tree/data/sounds/index.txt"
    rm -f "$zip_file"
    (cd "$tree" && zip -q -r -X "$zip_file" .)
    rm -rf "$tree"
}

# road_start_nginx PORT PACKAGE FOLDER: serves /PC/zrt_updateInfo (pointing to /PC/package.zip with
# a signed query, as CDN addresses carry one) and PACKAGE as /PC/package.zip, slowed down, from a
# prefix in FOLDER that holds all of nginx's files.
road_start_nginx() {
    local port=$1 package=$2 more_servers=${4:-}
    road_nginx_dir=$3
    mkdir -p "$road_nginx_dir/www/PC" "$road_nginx_dir/temp"
    cp "$package" "$road_nginx_dir/www/PC/package.zip"
    printf '{"zipUrl": "%s/PC/package.zip?auth_key=1700000000-0-0-abc"}\n' "$(road_nginx_address "$port")" \
        > "$road_nginx_dir/www/PC/zrt_updateInfo"
    local listen="listen 127.0.0.1:$port;"
    if [ -n "$road_nginx_certificates" ]; then
        listen="listen 127.0.0.1:$port ssl;
        ssl_certificate $road_nginx_certificates/trusted.pem;
        ssl_certificate_key $road_nginx_certificates/trusted.key;"
    fi
    # As root, the workers would run as nobody and could not read a folder made by mktemp.
    local user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    local d=$road_nginx_dir
    cat > "$d/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $d/nginx.pid;
error_log $d/error.log;
events { worker_connections 64; }
http {
    access_log $d/access.log;
    client_body_temp_path $d/temp/client_body;
    proxy_temp_path $d/temp/proxy;
    fastcgi_temp_path $d/temp/fastcgi;
    uwsgi_temp_path $d/temp/uwsgi;
    scgi_temp_path $d/temp/scgi;
    types { application/zip zip; }
    default_type application/octet-stream;
    server {
        $listen
        root $d/www;
        location = /PC/zrt_updateInfo { default_type application/json; }
        # About 2.5 s for the demo package: long enough to see the progress.
        location = /PC/package.zip { limit_rate 1600k; }
    }
$more_servers
}
EOF
    nginx -p "$d" -c "$d/nginx.conf" -e "$d/error.log" -g 'daemon off;' &
    road_nginx_pid=$!
    road_wait_for 10 "answer from nginx on port $port" road_serves_update_info "$port"
}

# road_own_mount_namespace SCRIPT ARGS...: runs SCRIPT again in a mount namespace of its own (as
# root, through sudo if need be), unless this is one already; there road_trust_authority may lay a
# certificate folder of its own over the system's.
road_own_mount_namespace() {
    [ -z "${ROAD_OWN_MOUNTS:-}" ] || return 0
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo --preserve-env)
    exec "${as_root[@]}" unshare --mount --propagation private env ROAD_OWN_MOUNTS=1 bash "$@"
}

# road_trust_authority CA_PEM [TRUST_ROOT]: the system trusts CA_PEM as a root, as an administrator
# would make it: under Wine (after road_prepare_wine_user) TRUST_ROOT adds it to the prefix's Root
# store; natively (in road_own_mount_namespace) the certificate folder gains it, in this namespace:
# a copy of it with CA_PEM, beside CA_PEM, is laid over it.
road_trust_authority() {
    if [ -n "$road_wine_prefix" ]; then
        road_wine wine "$2" "$(road_wine wine winepath -w "$1" 2>/dev/null)" ||
            road_fail "$1 could not be added to the Root store"
        return 0
    fi
    [ -n "${ROAD_OWN_MOUNTS:-}" ] || road_fail "road_trust_authority natively needs road_own_mount_namespace"
    local folder=$1.certificates
    mkdir -p "$folder"
    cp -a /etc/ssl/certs/. "$folder"
    cp "$1" "$folder/road-test-authority.pem"
    openssl rehash "$folder" 2>/dev/null
    mount --bind "$folder" /etc/ssl/certs
}

# road_tls_servers FIRST_PORT CERTIFICATES FOLDER: nginx servers of road_start_nginx's files (in
# FOLDER, the one given to it) over TLS on four ports from FIRST_PORT, with the identities that
# tests/fixtures/make_tls_certificates.sh made in the folder CERTIFICATES: trusted, untrusted,
# wrong-host and expired.
road_tls_servers() {
    local port=$1 identity
    for identity in trusted untrusted wrong-host expired; do
        cat <<EOF
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $2/$identity.pem;
        ssl_certificate_key $2/$identity.key;
        root $3/www;
        location = /PC/zrt_updateInfo { default_type application/json; }
    }
EOF
        port=$((port + 1))
    done
}

# road_start_squid PORT FOLDER HOST [USER:PASSWORD]: a squid proxy on 127.0.0.1:PORT, the only
# one that resolves HOST (to 127.0.0.1), which it tunnels to on any port; with USER:PASSWORD it
# answers every request without those credentials with 407.
road_start_squid() {
    local port=$1 host=$3 credentials=${4:-} d
    road_squid_dir=$2
    d=$road_squid_dir
    mkdir -p "$d"
    # Squid drops root's rights for its own user, which must reach its files.
    chmod 777 "$d"
    chmod o+x "$(dirname "$d")"
    printf '127.0.0.1 %s\n' "$host" > "$d/hosts"
    local access="http_access allow localhost"
    if [ -n "$credentials" ]; then
        printf '%s:%s\n' "${credentials%%:*}" "$(openssl passwd -apr1 "${credentials#*:}")" > "$d/passwd"
        chmod 644 "$d/passwd"
        access="auth_param basic program /usr/lib/squid/basic_ncsa_auth $d/passwd
acl known proxy_auth REQUIRED
http_access allow known"
    fi
    cat > "$d/squid.conf" <<EOF
http_port 127.0.0.1:$port
pid_filename $d/squid.pid
cache_log $d/cache.log
access_log stdio:$d/access.log
coredump_dir $d
cache deny all
hosts_file $d/hosts
shutdown_lifetime 0 seconds
$access
http_access deny all
EOF
    squid -f "$d/squid.conf" -N > "$d/squid.out" 2>&1 &
    road_squid_pid=$!
    road_wait_for 20 "squid on port $port" road_squid_answers "$port"
}

road_squid_answers() {
    kill -0 "$road_squid_pid" 2>/dev/null || road_fail "squid stopped: $(cat "$road_squid_dir/squid.out" "$road_squid_dir/cache.log")"
    curl -s -o /dev/null --max-time 2 --noproxy '*' "http://127.0.0.1:$1/"
}

# road_squid_tunnels: the tunnels (CONNECT requests) that squid opened.
road_squid_tunnels() {
    grep -c ' CONNECT ' "$road_squid_dir/access.log" 2>/dev/null || true
}

road_stop_squid() {
    road_stop_server "$road_squid_pid"
    road_squid_pid=""
}

# road_nginx_address PORT: the address of road_start_nginx's server.
road_nginx_address() {
    if [ -n "$road_nginx_certificates" ]; then echo "https://localhost:$1"; else echo "http://127.0.0.1:$1"; fi
}

road_serves_update_info() {
    kill -0 "$road_nginx_pid" 2>/dev/null || road_fail "nginx stopped: $(cat "$road_nginx_dir/error.log")"
    python3 - "$(road_nginx_address "$1")" "${road_nginx_certificates:+$road_nginx_certificates/ca.pem}" <<'EOF' 2>/dev/null
import json, ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2] or None)
with urllib.request.urlopen(f"{sys.argv[1]}/PC/zrt_updateInfo", timeout=2, context=context) as reply:
    assert reply.headers.get_content_type() == "application/json"
    assert json.load(reply)["zipUrl"].endswith("/PC/package.zip?auth_key=1700000000-0-0-abc")
EOF
}

# road_package_downloads: how many times nginx has sent the whole package.
road_package_downloads() {
    grep -cE '"GET /PC/package\.zip(\?[^ ]*)? HTTP/[0-9.]*" 200 ' "$road_nginx_dir/access.log" || true
}

# road_stop_server PID: ends a server the road started, if any, and waits for it.
road_stop_server() {
    [ -n "$1" ] || return 0
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

road_stop_nginx() {
    road_stop_server "$road_nginx_pid"
    road_nginx_pid=""
}

# road_start_xvfb FOLDER: an X server on a free display, set in road_display; FOLDER keeps its log
# and the screen pictures taken to look at pixels.
road_start_xvfb() {
    road_x_dir=$1
    mkdir -p "$road_x_dir/run"
    chmod 700 "$road_x_dir/run"
    : > "$road_x_dir/display"
    # No reset when the last client goes: the installers and the tools come and go all the time.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$road_x_dir/display" \
        2> "$road_x_dir/xvfb.log" &
    road_xvfb_pid=$!
    road_wait_for 10 "display number from Xvfb" road_xvfb_ready "$road_x_dir/display"
    road_display=":$(head -n 1 "$road_x_dir/display")"
}

road_xvfb_ready() {
    kill -0 "$road_xvfb_pid" 2>/dev/null || road_fail "Xvfb stopped: $(cat "$(dirname "$1")/xvfb.log")"
    grep -q '^[0-9][0-9]*$' "$1"
}

road_stop_xvfb() {
    [ -n "$road_xvfb_pid" ] || return 0
    kill "$road_xvfb_pid" 2>/dev/null || true
    wait "$road_xvfb_pid" 2>/dev/null || true
    road_xvfb_pid=""
}

# road_prepare_user ROOT: the folders of a user of its own below ROOT: home with its desktop, the
# configuration folder that holds the registry's INI files, "Program Files" and the runtime folder.
road_prepare_user() {
    local root=$1
    mkdir -p "$root/home/Desktop" "$root/config" "$root/pf" "$root/run"
    chmod 700 "$root/run"
}

# road_registry ROOT: the folder of the registry's INI files of the user of road_prepare_user ROOT;
# road_product_ini ROOT and road_uninstall_ini ROOT: the product's key and its uninstall entry there.
road_registry() {
    echo "$1/config/QuenvikRegistry"
}

road_product_ini() {
    echo "$(road_registry "$1")/HKEY_CURRENT_USER/Software/Quenvik.ini"
}

road_uninstall_ini() {
    echo "$(road_registry "$1")/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Quenvik.ini"
}

# road_start_installer ROOT INSTALLER LOG: runs INSTALLER for the user of road_prepare_user ROOT in
# the background on road_display, in LOG's folder, where its crash dumps would go; its process id
# is left in road_pid.
road_start_installer() {
    local root=$1 installer=$2 log=$3
    (
        cd "$(dirname "$log")" || exit 1
        exec env QT_QPA_PLATFORM=xcb DISPLAY="$road_display" LC_ALL=C.UTF-8 \
            HOME="$root/home" XDG_CONFIG_HOME="$root/config" ProgramFiles="$root/pf" \
            XDG_RUNTIME_DIR="$root/run" \
            "$installer" >> "$log" 2>&1
    ) &
    road_pid=$!
    road_installer_pids+=("$road_pid")
}

road_running() {
    kill -0 "$1" 2>/dev/null
}

road_not_running() {
    ! kill -0 "$1" 2>/dev/null
}

# road_wait_exit PID SECONDS: waits for the installer PID to end; its exit code is left in road_rc.
road_wait_exit() {
    road_wait_for "$2" "end of installer process $1" road_not_running "$1"
    road_rc=0
    wait "$1" || road_rc=$?
}

# road_kill PID: kills the installer PID at once, as a crash or the task manager would.
road_kill() {
    kill -KILL "$1" 2>/dev/null || true
    # Reaped here, quietly: bash would otherwise report the killed job.
    wait "$1" 2>/dev/null || true
}

road_xdotool() {
    DISPLAY="$road_display" xdotool "$@"
}

# road_visible_windows PID: the visible windows of process PID, one a line, as "ID WIDTH HEIGHT".
road_visible_windows() {
    local window geometry
    for window in $(road_xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        # A window may go between the search and this question.
        geometry=$(road_xdotool getwindowgeometry --shell "$window" 2>/dev/null) || continue
        echo "$window $(sed -n 's/^WIDTH=//p' <<< "$geometry") $(sed -n 's/^HEIGHT=//p' <<< "$geometry")"
    done
}

# The installer's window is the visible one of this size; anything else visible is a message box.
road_window_width=600
road_window_height=426

# road_first_window PID MAIN: the first visible window of process PID that is (MAIN 1) or is not
# (MAIN 0) the installer's window.
road_first_window() {
    road_visible_windows "$1" | awk -v main="$2" -v width="$road_window_width" -v height="$road_window_height" \
        '(($2 == width && $3 == height) == main) { print $1; exit }'
}

road_main_window() {
    road_first_window "$1" 1
}

road_message_box() {
    road_first_window "$1" 0
}

road_has_main_window() {
    road_running "$1" || road_fail "installer process $1 ended before showing its window"
    [ -n "$(road_main_window "$1")" ]
}

road_has_message_box() {
    [ -n "$(road_message_box "$1")" ]
}

# road_installed GRAB_SCREEN PID WINDOW: whether WINDOW of installer PID has painted the end of an
# installation; fails at once when the installer shows a message box instead.
road_installed() {
    local box
    box=$(road_message_box "$2")
    [ -z "$box" ] || road_fail "a message box instead of the end of the installation: '$(road_xdotool getwindowname "$box")'"
    road_painted "$1" "$3" finished
}

# road_check_two_starts START_COMMAND...: starts two installers at once with START_COMMAND (which
# leaves road_pid) and checks that exactly one is refused: it shows the refusal box, of which a
# screenshot goes to refused.png in the artifacts of road_begin_test, and exits with -1 once the
# user presses Return, while the other goes on. The one that goes on is left in road_kept.
road_check_two_starts() {
    local one other box
    "$@"
    one=$road_pid
    "$@"
    other=$road_pid
    road_refused=""
    road_kept=""
    road_wait_for 60 "refusal box beside a window" road_one_refused "$one" "$other"
    [ -z "$(road_main_window "$road_refused")" ] || road_fail "the refused start shows the installer window too"
    box=$(road_message_box "$road_refused")
    road_check_equal "refusal box title" "$(road_xdotool getwindowname "$box")" "Ormvale云电脑"
    road_screenshot "$grab" "$artifacts/refused.png"
    road_press "$box" Return
    road_wait_exit "$road_refused" 30
    road_check_equal "exit code of the refused start" "$road_rc" 255
    road_running "$road_kept" || road_fail "the start that was not refused ended"
    road_pass "the other start still runs"
}

road_one_refused() {
    local a b
    for a in "$1" "$2"; do
        b=$([ "$a" = "$1" ] && echo "$2" || echo "$1")
        if road_has_message_box "$a" && [ -n "$(road_main_window "$b")" ]; then
            road_refused=$a
            road_kept=$b
            return 0
        fi
    done
    return 1
}

# The window's layout (window coordinates): where to click, and a pixel that shows each state
# painted, with its colour.
road_at_agreement=(38 389)
road_at_install=(300 326)
road_at_open=(299 294)
road_at_close=(575 25)

# road_wait_painted GRAB_SCREEN WINDOW STATE: waits until WINDOW shows STATE: ready (the install
# button), agreed (the agreement ticked), installing (the progress bar), finished (the open button).
road_wait_painted() {
    road_wait_for 30 "window painted $3" road_painted "$@"
}

# road_painted GRAB_SCREEN WINDOW STATE: whether WINDOW shows STATE (as road_wait_painted).
road_painted() {
    local probe
    case $3 in
        ready) probe=(225 326 c6ec4b) ;;
        agreed) probe=(33 384 c6ec4b) ;;
        installing) probe=(530 392 ebebeb) ;;
        finished) probe=(224 294 c6ec4b) ;;
        *) road_fail "no such state: $3" ;;
    esac
    road_window_pixel_is "$1" "$2" "${probe[@]}"
}

# road_registered ROOT: whether the installer has registered the product for the user of
# road_prepare_user ROOT, the last step of an installation.
road_registered() {
    [ -f "$(road_uninstall_ini "$1")" ] && [ -n "$(road_ini_value "$(road_product_ini "$1")" path 2>/dev/null)" ]
}

# road_click WINDOW X Y: a left click at X, Y inside WINDOW.
road_click() {
    road_xdotool mousemove --window "$1" "$2" "$3" click 1
}

# road_press WINDOW KEY: raises WINDOW, gives it the keyboard focus and types KEY. Without a
# window manager, Wine leaves a new box below the window that was there, and takes the focus
# only from a click: the click goes to the box's corner, where nothing reacts to it.
road_press() {
    road_xdotool windowraise "$1" mousemove --window "$1" 10 10 click 1 windowfocus --sync "$1" key "$2"
}

# road_screenshot GRAB_SCREEN OUT: the whole X screen into OUT (PNG, or PPM by the name).
road_screenshot() {
    DISPLAY="$road_display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$road_x_dir/run" "$1" "$2"
}

# road_window_pixel_is GRAB_SCREEN WINDOW X Y RRGGBB: whether the screen shows about colour RRGGBB
# at X, Y inside WINDOW; what tells that the window has painted a state, not just reached it.
road_window_pixel_is() {
    local grab=$1 window=$2 x=$3 y=$4 colour=$5
    local geometry left top
    geometry=$(road_xdotool getwindowgeometry --shell "$window") || return 1
    left=$(sed -n 's/^X=//p' <<< "$geometry")
    top=$(sed -n 's/^Y=//p' <<< "$geometry")
    road_screenshot "$grab" "$road_x_dir/probe.ppm" || return 1
    python3 - "$road_x_dir/probe.ppm" $((left + x)) $((top + y)) "$colour" <<'EOF'
import re, sys
data = open(sys.argv[1], 'rb').read()
header = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
x, y = int(sys.argv[2]), int(sys.argv[3])
offset = header.end() + (y * int(header.group(1)) + x) * 3
pixel, wanted = data[offset:offset + 3], bytes.fromhex(sys.argv[4])
sys.exit(0 if all(abs(a - b) <= 24 for a, b in zip(pixel, wanted)) else 1)
EOF
}

# road_ini_value FILE KEY: the value of KEY in a QSettings INI file, with its escapes undone.
road_ini_value() {
    PYTHONIOENCODING=utf-8 python3 - "$1" "$2" <<'EOF'
import re, sys

def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '"':
            pass  # quotes only delimit a value with spaces or commas
        elif c == '\\' and i + 1 < len(text):
            i += 1
            c = text[i]
            if c == 'x':
                digits = re.match(r'[0-9a-fA-F]+', text[i + 1:]).group(0)
                out.append(chr(int(digits, 16)))
                i += len(digits)
            else:
                out.append({'a': '\a', 'b': '\b', 'f': '\f', 'n': '\n', 'r': '\r', 't': '\t',
                            'v': '\v', '0': '\0'}.get(c, c))
        else:
            out.append(c)
        i += 1
    return ''.join(out)

for line in open(sys.argv[1], encoding='utf-8'):
    key, sep, value = line.rstrip('\n').partition('=')
    if sep and key.strip() == sys.argv[2]:
        print(unescape(value.strip()))
        sys.exit(0)
sys.exit(1)
EOF
}

# The Windows installer under Wine: a Windows user of its own (a Wine prefix with its registry,
# desktop and "C:\Program Files"), on road_display.

# road_wine COMMAND...: runs COMMAND (wine, wineserver, ...) for the prefix of road_prepare_wine_user.
road_wine() {
    env "${road_wine_env[@]}" "$@"
}

# road_prepare_wine_user PREFIX: a new Wine prefix in PREFIX, its server kept running until
# road_cleanup so that each start of a Windows program is quick. Wine runs without its debug
# output and with a home of its own, so that the prefix links no folder of yours.
road_prepare_wine_user() {
    road_wine_prefix=$(realpath -m "$1")
    mkdir -p "$road_wine_prefix/home"
    road_wine_env=(WINEPREFIX="$road_wine_prefix" HOME="$road_wine_prefix/home" WINEDEBUG=-all
                   WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="$road_display" LC_ALL=C.UTF-8)
    road_wine wineserver --persistent
    road_wine wineboot --init >/dev/null 2>&1 || road_fail "wineboot could not make the prefix $road_wine_prefix"
    # Its processes start afresh once it is made: the Explorer that wineboot starts while it makes
    # the prefix never offers the desktop shell's windows (ShellWindows), through which the
    # installer starts the client as the logged-on user.
    road_wine wineserver -k
    road_wine wineserver -w
    road_wine wineserver --persistent
}

# road_wine_unix_path WINDOWS_PATH: where WINDOWS_PATH of the prefix is on this machine.
road_wine_unix_path() {
    road_wine winepath -u "$1" 2>/dev/null
}

# road_wine_desktop: the desktop folder of the prefix's user.
road_wine_desktop() {
    road_wine_unix_path "$(road_wine wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')\\Desktop"
}

# road_start_windows_installer INSTALLER LOG: runs INSTALLER (a Windows executable) under Wine in
# the background on road_display, in LOG's folder, where its crash dumps would go; its process id
# is left in road_pid.
road_start_windows_installer() {
    local installer=$1 log=$2
    (
        cd "$(dirname "$log")" || exit 1
        exec env "${road_wine_env[@]}" wine "$installer" >> "$log" 2>&1
    ) &
    road_pid=$!
    road_installer_pids+=("$road_pid")
}

# road_reg_values KEY: the values of registry KEY of the prefix, one a line, as NAME TAB TYPE TAB
# VALUE (see tools/windows_files.py); fails when there is no such key.
road_reg_values() {
    local exported
    exported=$(mktemp)
    if ! road_wine wine reg export "$1" "$(road_wine winepath -w "$exported" 2>/dev/null)" /y >/dev/null 2>&1; then
        rm -f "$exported"
        return 1
    fi
    python3 "$(dirname "${BASH_SOURCE[0]}")/windows_files.py" reg-values "$exported"
    rm -f "$exported"
}

# road_wine_registered: whether the installer has registered the product in the prefix.
road_wine_registered() {
    road_wine wine reg query 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvik' \
        /v UninstallString >/dev/null 2>&1 &&
        road_wine wine reg query 'HKEY_CURRENT_USER\Software\Quenvik' /v path >/dev/null 2>&1
}

# road_cleanup: ends every installer started here, nginx, Xvfb and the Wine prefix's server.
road_cleanup() {
    local pid
    for pid in "${road_installer_pids[@]}"; do
        road_kill "$pid"
    done
    road_installer_pids=()
    [ -z "$road_wine_prefix" ] || road_wine wineserver --kill 2>/dev/null || true
    road_stop_nginx
    road_stop_squid
    road_stop_xvfb
}
