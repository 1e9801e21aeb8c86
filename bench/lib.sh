# Helpers shared by the benchmark scripts, which source this file after `set -euo pipefail` and
# set $cache, the folder for scratch files.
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
