#!/usr/bin/env bash
# Times our unpacker against unzip, bsdtar and 7z on a ~300 MB client package
# and measures each one's peak memory; then checks that our peak memory stays
# flat on a package a tenth the size.
#
# usage: run_bench.sh [UNPACKER]
#   UNPACKER  defaults to build/tools/unpack_package under the repo root
# environment:
#   BENCH_CACHE    where packages and scratch output go (default /tmp/quenvik-bench)
#   BENCH_RESULTS  where result files go (default bench/results)
#   BENCH_WARMUP   warmup runs per tool (default 3)
#   BENCH_RUNS     timed runs per tool (default 5)
set -euo pipefail
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"

unpacker="${1:-$repo_root/build/tools/unpack_package}"
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
results="${BENCH_RESULTS:-$bench_dir/results}"
warmup="${BENCH_WARMUP:-3}"
runs="${BENCH_RUNS:-5}"

# Check everything up front: a missing tool half-way through wastes minutes.
missing=()
for tool in hyperfine unzip zip bsdtar 7z; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
has_gnu_time || missing+=("/usr/bin/time (GNU)")
if ((${#missing[@]})); then
    die "missing: ${missing[*]}
install with: apt-get install hyperfine time zip unzip p7zip-full libarchive-tools"
fi
[[ -f "$unpacker" && -x "$unpacker" ]] ||
    die "unpacker not found or not executable: $unpacker (build the project first, or pass its path)"
unpacker=$(cd -- "$(dirname -- "$unpacker")" && pwd)/$(basename -- "$unpacker")
((runs >= 5)) || die "BENCH_RUNS must be at least 5"

mkdir -p -- "$cache" "$results"
big="$cache/package-300m.zip"
small="$cache/package-30m.zip"
"$bench_dir/make_package.sh" "$big"
"$bench_dir/make_package.sh" --size-mib 30 "$small"

stamp=$(date -u +%Y%m%d-%H%M%S)
report="$results/bench-$stamp.md"
hf_md="$cache/hyperfine-$stamp.md"
out="$cache/out"
# Output trees are ~300 MB each: never leave them behind, even on failure.
trap 'rm -rf -- "$out" "$cache"/rss-* "$hf_md" "$cache/time.log"' EXIT

q() { printf '%q' "$1"; }
# hyperfine starts these without a shell (less noise) and discards their output; it splits them
# at spaces with shell quoting rules, so paths are quoted once here.
cmd_ours="$(q "$unpacker") $(q "$big") $(q "$out")"
cmd_unzip="unzip -o -q $(q "$big") -d $(q "$out")"
cmd_bsdtar="bsdtar -xf $(q "$big") -C $(q "$out")"
cmd_7z="7z x -y -o$(q "$out") $(q "$big")"

# Fresh folder each run, and sync so the previous run's dirty pages are not
# written back on the next run's clock.
echo "run_bench: timing ($warmup warmup + $runs runs per tool)"
hyperfine --shell none --warmup "$warmup" --runs "$runs" \
    --prepare "bash -c $(q "rm -rf $(q "$out") && mkdir -p $(q "$out") && sync")" \
    --export-markdown "$hf_md" \
    -n unpack_package "$cmd_ours" \
    -n unzip "$cmd_unzip" \
    -n bsdtar "$cmd_bsdtar" \
    -n 7z "$cmd_7z"

# mean_seconds NAME: the Mean column of hyperfine's markdown, in seconds.
mean_seconds() {
    awk -F'|' -v name="$1" '
        NR == 1 { scale = ($3 ~ /\[ms\]/) ? 0.001 : 1 }
        { cmd = $2; gsub(/[ `]/, "", cmd) }
        cmd == name { split($3, m, "±"); printf "%.3f", m[1] * scale; exit }' "$hf_md"
}

echo "run_bench: measuring peak memory"
declare -A rss
rss[unpack_package]=$(peak_rss_kib "$big" "$cache/rss-ours" "$unpacker" "$big" "$cache/rss-ours")
rss[unzip]=$(peak_rss_kib "$big" "$cache/rss-unzip" unzip -o -q "$big" -d "$cache/rss-unzip")
rss[bsdtar]=$(peak_rss_kib "$big" "$cache/rss-bsdtar" bsdtar -xf "$big" -C "$cache/rss-bsdtar")
rss[7z]=$(peak_rss_kib "$big" "$cache/rss-7z" 7z x -y "-o$cache/rss-7z" "$big")
rss_small=$(peak_rss_kib "$small" "$cache/rss-small" "$unpacker" "$small" "$cache/rss-small")

# Timing a wrong result is meaningless: compare our tree with unzip's.
if diff -r -q "$cache/rss-unzip" "$cache/rss-ours" >"$cache/diff.txt" 2>&1; then
    check="output identical to unzip's"
    check_ok=1
else
    check="OUTPUT DIFFERS from unzip's, see $cache/diff.txt"
    check_ok=0
fi

{
    echo "# Unpack benchmark $stamp"
    echo
    echo "Machine: $(nproc) cores, $(uname -sr). Unpacker: \`$unpacker\`."
    echo
    for pkg in "$big" "$small"; do
        echo "- $("$bench_dir/make_package.sh" "$pkg" | tail -n 1)"
    done
    echo
    echo "## Times ($warmup warmup + $runs runs, fresh output folder each run)"
    echo
    cat "$hf_md"
    echo
    echo "## Summary"
    echo
    echo "| tool | mean time [s] | peak RSS [MiB] |"
    echo "|:---|---:|---:|"
    for tool in unpack_package unzip bsdtar 7z; do
        echo "| $tool | $(mean_seconds "$tool") | $(mib "${rss[$tool]}") |"
    done
    echo
    echo "Peak RSS of unpack_package: $(mib "${rss[unpack_package]}") MiB on the ~300 MB package," \
        "$(mib "$rss_small") MiB on the ~30 MB package."
    echo
    echo "Check: $check."
} >"$report"

echo
sed -n '/^## Summary/,$p' "$report"
echo
echo "run_bench: results written to $report"
((check_ok)) || exit 1
