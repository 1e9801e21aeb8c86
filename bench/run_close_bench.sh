#!/usr/bin/env bash
# Times unpacking natively while every close of a written file takes as long as an antivirus scan
# on Windows (a sleep in the file layer's replaceable close), with the files closed on the ZIP
# layer's threads (pool) and with each close waited for before the next entry (inline), on the
# realistic package and on 20000 small files. Runs go in rounds, the two alternating in order;
# checks that both leave the same tree.
#
# usage: run_close_bench.sh [CLOSE_BENCH]
#   CLOSE_BENCH  defaults to build/bench/close_bench under the repo root
# environment:
#   BENCH_CLOSE_MS  the delay of each close in milliseconds (default 2)
#   BENCH_PACKAGES  comma-separated subset of realistic,small-files (default both)
#   BENCH_ROUNDS    timed rounds (default 3)
#   BENCH_CACHE     where packages and scratch output go (default /tmp/quenvik-bench)
#   BENCH_RESULTS   where result files go (default bench/results)
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"

unpacker="${1:-$repo_root/build/bench/close_bench}"
close_ms="${BENCH_CLOSE_MS:-2}"
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
results="${BENCH_RESULTS:-$bench_dir/results}"
rounds="${BENCH_ROUNDS:-3}"
IFS=, read -r -a packages <<<"${BENCH_PACKAGES:-realistic,small-files}"
modes=(inline pool)

has_gnu_time || die "GNU time is missing (/usr/bin/time)"
[[ -x "$unpacker" ]] || die "build $unpacker first (cmake --build --preset native --target close_bench)"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROUNDS must be a positive number: $rounds"
[[ "$close_ms" =~ ^[0-9]+$ ]] || die "BENCH_CLOSE_MS must be a number: $close_ms"

# package_file NAME: the package NAME, built unless cached (the same as bench/run_bench.sh's).
package_file() {
    case "$1" in
        realistic)
            "$bench_dir/make_package.sh" "$cache/package-300m.zip" >/dev/null
            echo "$cache/package-300m.zip" ;;
        small-files)
            "$bench_dir/make_package.sh" --small-files --files 20000 "$cache/package-small-files.zip" >/dev/null
            echo "$cache/package-small-files.zip" ;;
        *) die "unknown package in BENCH_PACKAGES: $1 (known: realistic, small-files)" ;;
    esac
}

mkdir -p -- "$cache" "$results"
out="$cache/close-out"
times="$cache/close-times.tsv"
trap 'rm -rf -- "$out" "$times" "$cache/time.log"' EXIT
report="$results/close-bench-$(date -u +%Y%m%d-%H%M%S).md"
{
    echo "# Close benchmark, every close $close_ms ms"
    echo
    echo "- Machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1 /proc/loadavg) at the start."
    echo "- Unpacker: \`$unpacker\`; $rounds rounds, inline and pool alternating which goes first."
    echo
    echo "| package | inline median [s] | pool median [s] | pool / inline | pool peak RSS [MiB] |"
    echo "|:---|---:|---:|---:|---:|"
} >"$report"

for name in "${packages[@]}"; do
    package=$(package_file "$name")
    : >"$times"
    for ((round = 0; round < rounds; round++)); do
        for ((k = 0; k < ${#modes[@]}; k++)); do
            mode=${modes[(k + round) % ${#modes[@]}]}
            fresh_folder "$out/$mode"
            run=$(measure "$unpacker" "$mode" "$close_ms" "$package" "$out/$mode") || die "$mode failed on $name"
            printf '%s\t%s\n' "$mode" "${run/ /$'\t'}" >>"$times"
            echo "run_close_bench: $name, round $((round + 1))/$rounds, $mode: ${run% *} s"
        done
        if ((round == 0)); then
            diff -r -q "$out/inline" "$out/pool" >/dev/null || die "the pool's tree differs from the inline one on $name"
        fi
    done
    median() {
        awk -F'\t' -v mode="$1" '$1 == mode { print $2 }' "$times" | sort -n |
            awk '{ t[NR] = $1 } END { h = int((NR + 1) / 2); printf "%.3f", (NR % 2) ? t[h] : (t[h] + t[h + 1]) / 2 }'
    }
    inline_median=$(median inline)
    pool_median=$(median pool)
    peak=$(awk -F'\t' '$1 == "pool" && $3 > p { p = $3 } END { print p }' "$times")
    ratio=$(awk -v a="$pool_median" -v b="$inline_median" 'BEGIN { printf "%.2f", a / b }')
    echo "| $name | $inline_median | $pool_median | $ratio | $(mib "$peak") |" >>"$report"
done

echo
cat "$report"
echo
echo "run_close_bench: results written to $report"
