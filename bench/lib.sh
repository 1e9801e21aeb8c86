# Helpers shared by the benchmark scripts, which source this file after tools/strict_mode.sh and
# set $bench_dir, this folder, and $cache, the folder for packages and scratch files.
# shellcheck shell=bash

# die MESSAGE: ends the script with MESSAGE, prefixed with the script's name.
die() { echo "$(basename -- "$0" .sh): $*" >&2; exit 1; }

# has_gnu_time: whether /usr/bin/time is GNU time. Plain `time` is the shell keyword; only GNU time
# prints peak RSS.
has_gnu_time() { /usr/bin/time --version 2>&1 | grep -q 'GNU'; }

# fresh_folder DIR: an empty DIR, with all earlier writes flushed so that their write-back does not
# fall into the next measured run.
fresh_folder() { rm -rf -- "$1" && mkdir -p -- "$1" && sync; }

# measure CMD...: one run of CMD under GNU time, its output discarded; prints "SECONDS KIB", the
# wall time (from the shell's microsecond clock: GNU time's has centiseconds) and the peak resident
# memory. Fails, printing nothing, if CMD fails.
measure() {
    local log="${cache:?}/time.log" start end
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f %M -o "$log" "$@" >/dev/null || return 1
    end=${EPOCHREALTIME/./}
    printf '%d.%06d %s\n' $(((end - start) / 1000000)) $(((end - start) % 1000000)) "$(<"$log")"
}

# peak_rss_kib PACKAGE FOLDER CMD...: peak resident memory in KiB of one run of CMD into a fresh
# FOLDER; PACKAGE only names the run when it fails. A failed run dies, but inside $(…) that ends
# only the subshell: take the result in an assignment, var=$(peak_rss_kib …), which set -e stops
# on, never straight into another command's arguments.
peak_rss_kib() {
    local pkg="$1" dir="$2" run
    shift 2
    fresh_folder "$dir"
    run=$(measure "$@") || die "failed under /usr/bin/time: $* (package $pkg)"
    echo "${run#* }"
}

# mib KIB: KIB in MiB, one decimal.
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# package_file NAME: the cached package file of NAME.
package_file() {
    case "$1" in
        realistic) echo "$cache/package-300m.zip" ;;
        small-files) echo "$cache/package-small-files.zip" ;;
        large-files) echo "$cache/package-large-files.zip" ;;
        stored) echo "$cache/package-300m-stored.zip" ;;
        *) return 1 ;;
    esac
}

# make_package NAME: builds package NAME unless it is cached. The stored one holds the realistic
# package's content, taken from that package so that both hold the same files.
make_package() {
    local file
    file=$(package_file "$1")
    case "$1" in
        realistic) "${bench_dir:?}/make_package.sh" "$file" ;;
        small-files) "$bench_dir/make_package.sh" --small-files --files 20000 "$file" ;;
        large-files) "$bench_dir/make_package.sh" --large-files 5 --size-mib 600 "$file" ;;
        stored)
            make_package realistic
            "$bench_dir/make_package.sh" --from "$(package_file realistic)" --store "$file" ;;
    esac
}

# listing FOLDER: each file's path, size and modification time in whole seconds (unzip sets no
# finer times). Modes and folder times are left out: the installer writes Windows files, which have
# no Unix modes, and leaves folder times to the file system.
listing() {
    (cd -- "$1" && find . -type f -printf '%P\t%s\t%T@\n') | sed 's/\.[0-9]*$//' | sort
}

# stats TOOL < runs: "MEDIAN MIN MAX PEAK_KIB" over TOOL's runs.
stats() {
    awk -F'\t' -v tool="$1" '$1 == tool { print $2, $3 }' | sort -n | awk '
        { time[NR] = $1; if ($2 > peak) peak = $2 }
        END {
            half = int((NR + 1) / 2)
            median = (NR % 2) ? time[half] : (time[half] + time[half + 1]) / 2
            printf "%.3f %.3f %.3f %d\n", median, time[1], time[NR], peak
        }'
}
