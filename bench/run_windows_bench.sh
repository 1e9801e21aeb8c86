#!/usr/bin/env bash
# Times the Windows build's unpacker under Wine against the floor of unpacking on Windows
# (unpack_floor.exe: per entry only CreateDirectoryW where needed, CreateFileW, WriteFile,
# SetFileTime and CloseHandle, with the data already in memory) and against the native unpacker,
# on the realistic and the small-files packages of run_bench.sh. Optionally a second Windows
# unpacker runs beside them, a baseline to compare with. Runs go in rounds, each tool once per
# round in an order that turns by one from round to round. Checks on each package that the Windows
# unpackers write the floor's contents with the native unpacker's sizes and file times.
#
# usage: run_windows_bench.sh [WINDOWS_BUILD]
#   WINDOWS_BUILD  the Windows build folder (default build-mingw under the repo root), with
#                  tools/unpack_package.exe and bench/unpack_floor.exe
# environment:
#   BENCH_PACKAGES           comma-separated subset of realistic,small-files (default both)
#   BENCH_ROUNDS             timed rounds (default 5)
#   BENCH_WARMUP             untimed rounds before them (default 1)
#   BENCH_NATIVE             the native unpacker (default build/tools/unpack_package)
#   BENCH_WINDOWS_BASELINE   another unpack_package.exe to time beside this build's (default none)
#   BENCH_CACHE              packages and scratch output, shared with run_bench.sh (default /tmp/quenvik-bench)
#   BENCH_RESULTS            where result files go (default bench/results)
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

bench_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$bench_dir/lib.sh"

windows_build=$(realpath -- "${1:-$repo_root/build-mingw}")
windows_unpacker=$windows_build/tools/unpack_package.exe
floor=$windows_build/bench/unpack_floor.exe
native_unpacker=$(realpath -- "${BENCH_NATIVE:-$repo_root/build/tools/unpack_package}")
baseline=${BENCH_WINDOWS_BASELINE:+$(realpath -- "$BENCH_WINDOWS_BASELINE")}
cache="${BENCH_CACHE:-/tmp/quenvik-bench}"
results="${BENCH_RESULTS:-$bench_dir/results}"
rounds="${BENCH_ROUNDS:-5}"
warmup="${BENCH_WARMUP:-1}"
IFS=, read -r -a packages <<<"${BENCH_PACKAGES:-realistic,small-files}"

for program in "$windows_unpacker" "$floor" "$native_unpacker" ${baseline:+"$baseline"}; do
    [[ -f $program ]] || die "not found: $program (build the native and Windows builds first, or pass their paths)"
done
for tool in wine winepath python3; do
    command -v "$tool" >/dev/null || die "needs $tool"
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROUNDS must be a positive number: $rounds"
[[ "$warmup" =~ ^[0-9]+$ ]] || die "BENCH_WARMUP must be a number: $warmup"
for name in "${packages[@]}"; do
    [[ $name == realistic || $name == small-files ]] ||
        die "unknown package in BENCH_PACKAGES: $name (known: realistic, small-files)"
done
tools=(windows floor native)
[[ -z $baseline ]] || tools+=(baseline)

mkdir -p -- "$cache" "$results"
for name in "${packages[@]}"; do
    make_package "$name"
done

# A Wine prefix of the benchmark's own, with one wineserver kept alive for all runs, so that no run
# pays for starting it.
export WINEPREFIX=$cache/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
out="$cache/out-windows"
times="$cache/windows-times.tsv"
round_times="$cache/windows-round.tsv"
report_body="$cache/windows-report.md"
trap 'wineserver --kill 2>/dev/null || true; rm -rf -- "$out" "$times" "$round_times" "$report_body"' EXIT
mkdir -p -- "$WINEPREFIX"
wineserver --kill 2>/dev/null || true
wineserver --persistent
wineboot --init >/dev/null 2>&1

# floor_input NAME: the floor's list and data of package NAME, made once next to the package;
# prints their two paths.
floor_input() {
    local file list data
    file=$(package_file "$1")
    list=${file%.zip}.floor-list data=${file%.zip}.floor-data
    if [[ ! -f $data || $data -ot $file ]]; then
        python3 "$bench_dir/make_floor_input.py" "$file" "$list" "$data.part" && mv -- "$data.part" "$data"
    fi
    echo "$list $data"
}

# windows_path PATH: PATH as the Windows programs name it (Z:\...).
windows_path() { winepath -w "$1" 2>/dev/null; }

# run_tool TOOL PACKAGE FOLDER LIST DATA: one run of TOOL into a fresh FOLDER; prints its seconds.
# The Windows programs get their paths as Windows paths. The floor's time leaves out its loading
# of the list and the data, which it prints.
run_tool() {
    local start end seconds output="$cache/windows-run.txt" package folder list data
    fresh_folder "$3"
    package=$(windows_path "$2") folder=$(windows_path "$3") list=$(windows_path "$4") data=$(windows_path "$5")
    start=${EPOCHREALTIME/./}
    case "$1" in
        windows) wine "$windows_unpacker" "$package" "$folder" >/dev/null ;;
        baseline) wine "$baseline" "$package" "$folder" >/dev/null ;;
        native) "$native_unpacker" "$2" "$3" >/dev/null ;;
        floor) wine "$floor" "$list" "$data" "$folder" >"$output" ;;
    esac || die "$1 failed on $2"
    end=${EPOCHREALTIME/./}
    seconds=$(awk -v us=$((end - start)) 'BEGIN { printf "%.6f", us / 1e6 }')
    [[ $1 != floor ]] || seconds=$(awk -v s="$seconds" '/^loaded in/ { printf "%.6f", s - $3 }' "$output")
    echo "$seconds"
}

# check_output NAME: dies unless the trees from the last round hold the same files: the Windows
# programs' contents equal the floor's, whose data python's zipfile read, and the Windows
# unpackers' sizes and file times the native one's. Names that differ only by case name one file
# on Windows, where the later entry replaces the earlier: the native tree keeps both, so those are
# left out of the comparison with it.
check_output() {
    local diffs="$cache/diff-windows-$1.txt" colliding="$cache/colliding-names.txt" tool
    listing "$out/native" | cut -f1 | awk '{ name = tolower($0); if (seen[name]++ == 1) print name }' >"$colliding"
    for tool in "${tools[@]}"; do
        [[ $tool != native && $tool != floor ]] || continue
        diff -r -q "$out/floor" "$out/$tool" >"$diffs" 2>&1 ||
            die "the $tool output differs from the floor's on the $1 package, see $diffs"
        diff <(comparable_listing "$out/native" "$colliding") <(comparable_listing "$out/$tool" "$colliding") \
            >"$diffs" || die "the $tool output's files, sizes or times differ from the native one's on the $1 package, see $diffs"
    done
    rm -f -- "$diffs" "$colliding"
}

# comparable_listing FOLDER COLLIDING: the listing of FOLDER without the names in COLLIDING (lower
# case).
comparable_listing() {
    listing "$1" | awk -F'\t' 'NR == FNR { skip[$0]; next } !(tolower($1) in skip)' "$2" -
}

# run_rounds NAME: the warm-up and timed rounds on package NAME, the timed runs into $times.
run_rounds() {
    local file inputs list data round total=$((warmup + rounds)) k tool seconds
    file=$(package_file "$1")
    inputs=$(floor_input "$1")
    read -r list data <<<"$inputs"
    : >"$times"
    for ((round = 0; round < total; round++)); do
        : >"$round_times"
        for ((k = 0; k < ${#tools[@]}; k++)); do
            tool=${tools[(k + round) % ${#tools[@]}]}
            seconds=$(run_tool "$tool" "$file" "$out/$tool" "$list" "$data")
            printf '%s\t%s\t0\n' "$tool" "$seconds" >>"$round_times"
        done
        echo "run_windows_bench: $1, round $((round + 1))/$total$( ((round < warmup)) && echo ' (warm-up)'):" \
            "$(awk -F'\t' '{ printf "%s%s %.2f s", (NR > 1 ? ", " : ""), $1, $2 }' "$round_times")"
        ((round < warmup)) || cat "$round_times" >>"$times"
        ((round > 0)) || check_output "$1"
    done
    rm -rf -- "$out"
}

# report_package NAME: appends package NAME's table, from the runs in $times, to the report.
report_package() {
    local tool median low high floor_median
    floor_median=$(stats floor <"$times" | cut -d' ' -f1)
    {
        echo
        echo "## $1"
        echo
        "$bench_dir/make_package.sh" "$(package_file "$1")" | tail -n 1
        echo
        echo "| unpacker | median [s] | min [s] | max [s] | median / floor |"
        echo "|:---|---:|---:|---:|---:|"
        for tool in "${tools[@]}"; do
            read -r median low high _ < <(stats "$tool" <"$times")
            echo "| $tool | $median | $low | $high |" \
                "$(awk -v a="$median" -v b="$floor_median" 'BEGIN { printf "%.2f", a / b }') |"
        done
    } >>"$report_body"
}

stamp=$(date -u +%Y%m%d-%H%M%S)
report="$results/windows-bench-$stamp.md"
: >"$report_body"
for name in "${packages[@]}"; do
    run_rounds "$name"
    report_package "$name"
done
{
    echo "# Windows unpack benchmark $stamp"
    echo
    echo "- Machine: $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)), $(uname -sr),"
    echo "  load average $(cut -d' ' -f1 /proc/loadavg) at the end; $(wine --version)."
    echo "- windows: \`$windows_unpacker\`; floor: \`$floor\`; native: \`$native_unpacker\`."
    [[ -z $baseline ]] || echo "- baseline: \`$baseline\`."
    echo
    echo "Each round runs every unpacker once, in an order turning by one from round to round, into a"
    echo "fresh output folder (removed and synced untimed); $warmup warm-up and $rounds timed rounds."
    echo "Wall times, standard output to /dev/null; the Windows programs run under Wine with one"
    echo "wineserver for all runs. The floor's times leave out its loading of the package's data."
    cat "$report_body"
} >"$report"

echo
sed -n '/^## /,$p' "$report"
echo
echo "run_windows_bench: results written to $report"
