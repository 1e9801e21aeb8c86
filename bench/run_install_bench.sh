#!/usr/bin/env bash
# Times whole installations through the install worker (update-info request, download from a local
# update server on 127.0.0.1, unpacking) beside `curl -o` followed by `unzip` on the same package,
# and measures the peak memory of each, on a package of over 1 GB and on one of about 120 MB.
#
# usage: run_install_bench.sh [INSTALL_BENCH]
#   INSTALL_BENCH  defaults to build/bench/install_bench, built against port 47811
# environment: BENCH_CACHE (default /tmp/quenvik-bench), BENCH_RUNS (default 3)
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"
installer="${1:-$repo_root/build/bench/install_bench}"
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
runs="${BENCH_RUNS:-3}"
port=47811
base="http://127.0.0.1:$port"

for tool in hyperfine curl unzip python3; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done
has_gnu_time || die "GNU time is missing (/usr/bin/time)"
[[ -x "$installer" ]] || die "build $installer first"

mkdir -p "$cache"
big="$cache/package-1g.zip"
small="$cache/package-300m.zip"
"$bench_dir/make_package.sh" --size-mib 820 --paks-mib 800 "$big"
"$bench_dir/make_package.sh" "$small"

serve="$cache/serve"
out="$cache/install-out"
rm -rf "$serve" && mkdir -p "$serve/PC"
printf '{"code": 0, "zipUrl": "%s/package.zip"}' "$base" >"$serve/PC/zrt_updateInfo"
python3 -m http.server --bind 127.0.0.1 --directory "$serve" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf -- "$out" "$cache/curl.zip" "$serve" "$cache/time.log"' EXIT
for _ in $(seq 100); do curl -sf -o /dev/null "$base/PC/zrt_updateInfo" && break; sleep 0.1; done

curl_and_unzip="curl -sf -o $cache/curl.zip $base/package.zip && unzip -o -q $cache/curl.zip -d $out/Quenvik"

for package in "$big" "$small"; do
    ln -sf "$package" "$serve/package.zip"
    echo "== $(basename "$package"): $(stat -c %s "$package") bytes"
    hyperfine --shell none --warmup 1 --runs "$runs" \
        --prepare "bash -c 'rm -rf $out && mkdir -p $out && sync'" \
        -n install_bench "$installer $out/Quenvik/" \
        -n "curl -o + unzip" "bash -c '$curl_and_unzip'"
    rss_installer=$(peak_rss_kib "$package" "$out" "$installer" "$out/Quenvik/")
    rss_curl=$(peak_rss_kib "$package" "$out" curl -sf -o "$cache/curl.zip" "$base/package.zip")
    rss_unzip=$(peak_rss_kib "$package" "$out" unzip -o -q "$cache/curl.zip" -d "$out/Quenvik")
    echo "peak RSS: install_bench $(mib "$rss_installer") MiB, curl $(mib "$rss_curl") MiB," \
         "unzip $(mib "$rss_unzip") MiB"
done
