# Helpers shared by the benchmark scripts, which source this file after `set -euo pipefail` and
# set $cache, the folder for scratch files.
# shellcheck shell=bash

# die MESSAGE: ends the script with MESSAGE, prefixed with the script's name.
die() { echo "$(basename -- "$0" .sh): $*" >&2; exit 1; }

# has_gnu_time: whether /usr/bin/time is GNU time. Plain `time` is the shell keyword; only GNU time
# prints peak RSS.
has_gnu_time() { /usr/bin/time --version 2>&1 | grep -q 'GNU'; }

# peak_rss_kib PACKAGE FOLDER CMD...: peak resident memory in KiB of one run of CMD into a fresh
# FOLDER under GNU time; PACKAGE only names the run when it fails. A failed run dies, but inside
# $(…) that ends only the subshell: take the result in an assignment, var=$(peak_rss_kib …), which
# set -e stops on, never straight into another command's arguments.
peak_rss_kib() {
    local pkg="$1" dir="$2" log="${cache:?}/time.log"
    shift 2
    rm -rf -- "$dir" && mkdir -p -- "$dir" && sync
    /usr/bin/time -v -o "$log" "$@" >/dev/null || die "failed under /usr/bin/time: $* (package $pkg)"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$log"
}

# mib KIB: KIB in MiB, one decimal.
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
