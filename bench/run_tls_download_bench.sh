#!/usr/bin/env bash
# Times the install worker's download of a package over TLS from nginx on 127.0.0.1 beside curl
# fetching the same package over the same TLS (the same server, certificate and cipher), in
# interleaved rounds (the order turns every round), and prints each one's median, minimum and
# maximum and the worker's median over curl's. The worker's time runs from its start to its last
# download report: the update-info request, the handshake and the download to disk.
#
# usage: run_tls_download_bench.sh [INSTALL_BENCH_TLS]
#   INSTALL_BENCH_TLS  defaults to build/bench/install_bench_tls, built against https://localhost:47822
# environment: BENCH_CACHE (default /tmp/quenvik-bench), BENCH_ROUNDS (default 7)
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"
installer="${1:-$repo_root/build/bench/install_bench_tls}"
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
rounds="${BENCH_ROUNDS:-7}"
port=47822
base="https://localhost:$port"

for tool in nginx curl openssl; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done
[[ -x "$installer" ]] || die "build $installer first"

mkdir -p "$cache"
package="$cache/package-300m.zip"
"$bench_dir/make_package.sh" "$package"
"$repo_root/tests/fixtures/make_tls_certificates.sh" "$cache/certificates" localhost
authority="$cache/certificates/ca.pem"

serve="$cache/tls-serve"
out="$cache/tls-out"
rm -rf "$serve" && mkdir -p "$serve/www/PC" "$serve/temp"
ln -s "$package" "$serve/www/PC/package.zip"
printf '{"code": 0, "zipUrl": "%s/PC/package.zip"}' "$base" >"$serve/www/PC/zrt_updateInfo"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$serve/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $serve/nginx.pid;
error_log $serve/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $serve/temp;
    sendfile on;
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $cache/certificates/trusted.pem;
        ssl_certificate_key $cache/certificates/trusted.key;
        root $serve/www;
    }
}
CONF
nginx -p "$serve" -c "$serve/nginx.conf" -e "$serve/error.log" -g 'daemon off;' &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf -- "$out" "$cache/curl.zip"' EXIT
for _ in $(seq 100); do curl -sf --cacert "$authority" -o /dev/null "$base/PC/zrt_updateInfo" && break; sleep 0.1; done

worker_seconds() {
    fresh_folder "$out"
    "$installer" "$out/Quenvik/" "$authority" | sed -n 's/^download seconds: //p'
}
curl_seconds() {
    rm -f "$cache/curl.zip" && sync
    curl -sf --cacert "$authority" -o "$cache/curl.zip" -w '%{time_total}\n' "$base/PC/package.zip"
}

echo "== $(basename "$package"): $(stat -L -c %s "$package") bytes over TLS, $rounds rounds"
worker_times=()
curl_times=()
for round in $(seq "$rounds"); do
    if ((round % 2)); then
        worker_times+=("$(worker_seconds)")
        curl_times+=("$(curl_seconds)")
    else
        curl_times+=("$(curl_seconds)")
        worker_times+=("$(worker_seconds)")
    fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
summary() {  # NAME TIMES...: median, minimum and maximum
    local name=$1
    shift
    printf '%-7s median %.3f s  min %.3f s  max %.3f s\n' "$name" "$(median "$@")" \
        "$(printf '%s\n' "$@" | sort -g | head -n 1)" "$(printf '%s\n' "$@" | sort -g | tail -n 1)"
}
summary worker "${worker_times[@]}"
summary curl "${curl_times[@]}"
awk -v w="$(median "${worker_times[@]}")" -v c="$(median "${curl_times[@]}")" 'BEGIN { printf "worker / curl: %.2f\n", w / c }'
