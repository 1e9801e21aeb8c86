#!/usr/bin/env bash
# Times our unpacker against unzip, bsdtar and 7z on four packages (the realistic client package,
# 20000 small files, a few large files, stored entries) and measures each one's peak memory. Runs
# go in rounds: each round runs every tool once, in an order that turns by one from round to round,
# so a busy spell of this shared machine falls on all tools alike. Checks on each package that our
# output matches unzip's.
#
# usage: run_bench.sh [UNPACKER]
#   UNPACKER  defaults to build/tools/unpack_package under the repo root
# environment:
#   BENCH_PACKAGES  comma-separated subset of realistic,small-files,large-files,stored (default all)
#   BENCH_ROUNDS    timed rounds (default 7)
#   BENCH_WARMUP    untimed rounds before them (default 1)
#   BENCH_CACHE     where packages and scratch output go (default /tmp/quenvik-bench)
#   BENCH_RESULTS   where result files go (default bench/results)
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"

unpacker="${1:-$repo_root/build/tools/unpack_package}"
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
results="${BENCH_RESULTS:-$bench_dir/results}"
rounds="${BENCH_ROUNDS:-7}"
warmup="${BENCH_WARMUP:-1}"
IFS=, read -r -a packages <<<"${BENCH_PACKAGES:-realistic,small-files,large-files,stored}"
ours=unpack_package
peers=(unzip bsdtar 7z)
tools=("$ours" "${peers[@]}")
# The large package's four output trees live side by side, next to the packages.
needed_gib=4

# Check everything up front: a missing tool half-way through wastes minutes.
missing=()
for tool in unzip zip bsdtar 7z python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
has_gnu_time || missing+=("/usr/bin/time (GNU)")
if ((${#missing[@]})); then
    die "missing: ${missing[*]}
install with: apt-get install time zip unzip p7zip-full libarchive-tools python3"
fi
[[ -f "$unpacker" && -x "$unpacker" ]] ||
    die "unpacker not found or not executable: $unpacker (build the project first, or pass its path)"
unpacker=$(cd -- "$(dirname -- "$unpacker")" && pwd)/$(basename -- "$unpacker")
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROUNDS must be a positive number: $rounds"
[[ "$warmup" =~ ^[0-9]+$ ]] || die "BENCH_WARMUP must be a number: $warmup"

for name in "${packages[@]}"; do
    package_file "$name" >/dev/null ||
        die "unknown package in BENCH_PACKAGES: $name (known: realistic, small-files, large-files, stored)"
done
mkdir -p -- "$cache" "$results"
free_kib=$(df -Pk -- "$cache" | awk 'NR == 2 { print $4 }')
((free_kib >= needed_gib * 1048576)) || die "needs $needed_gib GiB free in $cache, has $(mib "$free_kib") MiB"
for name in "${packages[@]}"; do
    make_package "$name"
done

stamp=$(date -u +%Y%m%d-%H%M%S)
report="$results/bench-$stamp.md"
out="$cache/out"
times="$cache/times.tsv"
round_times="$cache/round.tsv"
sections="$cache/sections.md"
summary="$cache/summary.md"
# Output trees are up to 600 MB each: never leave them behind, even on failure.
trap 'rm -rf -- "$out" "$times" "$round_times" "$sections" "$summary" "$cache"/listing-*.txt "$cache/time.log"' EXIT

# tool_command TOOL PACKAGE FOLDER: sets cmd to TOOL's command line unpacking PACKAGE into FOLDER.
tool_command() {
    case "$1" in
        "$ours") cmd=("$unpacker" "$2" "$3") ;;
        unzip) cmd=(unzip -o -q "$2" -d "$3") ;;
        bsdtar) cmd=(bsdtar -xf "$2" -C "$3") ;;
        7z) cmd=(7z x -y "-o$3" "$2") ;;
    esac
}

# check_output NAME: dies unless our tree from the last round equals unzip's, content included.
check_output() {
    local diffs="$cache/diff-$1.txt"
    listing "$out/$ours" >"$cache/listing-$ours.txt"
    listing "$out/unzip" >"$cache/listing-unzip.txt"
    if diff -r -q "$out/unzip" "$out/$ours" >"$diffs" 2>&1 &&
        diff "$cache/listing-unzip.txt" "$cache/listing-$ours.txt" >"$diffs"; then
        rm -f -- "$diffs"
        return
    fi
    die "OUTPUT DIFFERS from unzip's on the $1 package, see $diffs"
}

# run_round PACKAGE ROUND: runs every tool once, starting with the ROUND-th, each into a fresh
# folder; prints "TOOL<TAB>SECONDS<TAB>KIB" per run.
run_round() {
    local k tool run
    for ((k = 0; k < ${#tools[@]}; k++)); do
        tool=${tools[(k + $2) % ${#tools[@]}]}
        fresh_folder "$out/$tool"
        tool_command "$tool" "$1" "$out/$tool"
        run=$(measure "${cmd[@]}") || die "$tool failed on $1"
        printf '%s\t%s\n' "$tool" "${run/ /$'\t'}"
    done
}

# run_rounds NAME: the warm-up and timed rounds on package NAME, the timed runs into $times; checks
# our output after the first round.
run_rounds() {
    local file round total=$((warmup + rounds)) kind
    file=$(package_file "$1")
    : >"$times"
    for ((round = 0; round < total; round++)); do
        kind="round $((round - warmup + 1))/$rounds"
        ((round >= warmup)) || kind="warm-up $((round + 1))/$warmup"
        run_round "$file" "$round" >"$round_times"
        echo "run_bench: $1, $kind: $(awk -F'\t' '{ printf "%s%s %.2f s", (NR > 1 ? ", " : ""), $1, $2 }' "$round_times")"
        ((round < warmup)) || cat "$round_times" >>"$times"
        ((round > 0)) || check_output "$1"
    done
    rm -rf -- "$out"
}

# fastest_peer: "PEER MEDIAN" of the peer with the lowest median time in $times.
fastest_peer() {
    local peer
    for peer in "${peers[@]}"; do
        echo "$peer $(stats "$peer" <"$times" | cut -d' ' -f1)"
    done | sort -k2,2g | awk 'NR == 1'
}

# report_package NAME: appends package NAME's table to $sections and its line to $summary, from
# the runs in $times.
report_package() {
    local tool median low high peak peer best ratio
    {
        echo
        echo "## $1"
        echo
        "$bench_dir/make_package.sh" "$(package_file "$1")" | tail -n 1
        echo
        echo "| tool | median [s] | min [s] | max [s] | peak RSS [MiB] |"
        echo "|:---|---:|---:|---:|---:|"
        for tool in "${tools[@]}"; do
            read -r median low high peak < <(stats "$tool" <"$times")
            echo "| $tool | $median | $low | $high | $(mib "$peak") |"
        done
    } >>"$sections"
    read -r median low high peak < <(stats "$ours" <"$times")
    read -r peer best < <(fastest_peer)
    ratio=$(awk -v a="$median" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
    printf '\n%s\n' "$ours / fastest peer ($peer): $ratio. Output identical to unzip's." >>"$sections"
    echo "| $1 | $median | $peer | $best | $ratio | $(mib "$peak") |" >>"$summary"
}

machine_line="Machine: $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)),"
machine_line+=" $(awk '/^MemTotal/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo) GiB RAM, $(uname -sr),"
machine_line+=" load average $(cut -d' ' -f1 /proc/loadavg) at the start."
peers_line="Peers: unzip $(unzip -v | awk 'NR == 1 { print $2 }'), bsdtar $(bsdtar --version | awk '{ print $2 }'),"
peers_line+=" 7-Zip $(7z | awk 'NR == 2 { print $3 }')."
: >"$sections"
: >"$summary"
for name in "${packages[@]}"; do
    run_rounds "$name"
    report_package "$name"
done

{
    echo "# Unpack benchmark $stamp"
    echo
    echo "- $machine_line"
    echo "- $peers_line"
    echo "- Unpacker: \`$unpacker\`."
    echo
    echo "Each round runs every tool once, in an order turning by one from round to round, into a fresh"
    echo "output folder (removed and synced untimed); $warmup warm-up and $rounds timed rounds."
    echo "Times are wall times; peak RSS is the highest over the timed rounds (GNU time)."
    cat "$sections"
    echo
    echo "## Summary"
    echo
    echo "| package | $ours [s] | fastest peer | peer [s] | $ours / peer | $ours peak RSS [MiB] |"
    echo "|:---|---:|:---|---:|---:|---:|"
    cat "$summary"
} >"$report"

echo
sed -n '/^## /,$p' "$report"
echo
echo "run_bench: results written to $report"
