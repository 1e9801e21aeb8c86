#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for SECONDS each, two at a time, in the sanitizer build
# (build-sanitize/, configured and brought up to date first).
#
# usage: tools/fuzz.sh SECONDS [TARGET...]     targets: fuzz_zip_archive fuzz_install_loop
#                                                       fuzz_code_signature fuzz_utf8 (default: all)
#
# Each run starts from seeds made here from the test fixtures (build-sanitize/fuzz/seeds/) and
# from the corpus that earlier runs grew (build-sanitize/fuzz/corpus/TARGET/, kept). Inputs that
# failed are written to build-sanitize/fuzz/artifacts/TARGET/, libFuzzer's output to
# build-sanitize/fuzz/logs/TARGET.log. Prints per target the inputs run, the coverage (cov: edges,
# ft: features, from libFuzzer's last status line) and the findings; exits non-zero when any
# target found a crash, a leak, a timeout or a sanitizer report.
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [TARGET...]" >&2
    exit 64
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_zip_archive fuzz_install_loop fuzz_code_signature fuzz_utf8)

. tools/sanitizer_settings.sh sanitize
build_sanitizer_build
# The leak suppressions need whole stacks only for Qt, which no fuzz target loads; the fast
# unwinder keeps the inputs coming.
export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1"
# The targets write archives and extract them in scratch folders of TMPDIR: here one folder for
# the run, removed at the end, also of targets that stopped on a finding. On tmpfs when TMPDIR is
# not set, since on disk each replaced file is flushed when closed, which makes the ZIP targets
# five times slower.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then TMPDIR=/dev/shm; fi
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/quenvik-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
fuzz_folder=$PWD/$sanitizer_build/fuzz
seeds=$fuzz_folder/seeds

make_seeds() {
    rm -rf "$seeds"
    mkdir -p "$seeds/archives"
    python3 tests/fixtures/make_archive.py --all "$seeds/fixtures"
    # The archives alone, without unzip's extractions beside them, and none above 128 KiB: a seed
    # that unpacks to megabytes (mixed-sizes) makes every input grown from it that slow.
    mv "$seeds"/fixtures/*.zip "$seeds/archives/"
    find "$seeds/archives" -name '*.zip' -size +128k -delete
    rm -rf "$seeds/fixtures"
    python3 fuzz/make_install_seeds.py "$seeds/install-packages"
    tests/fixtures/make_signed_files.sh "$seeds/programs" tests/support/launched_program_main.cpp
}

# The seed folders and options of a target.
target_arguments() {
    case $1 in
        fuzz_zip_archive) echo "-dict=fuzz/zip.dict $seeds/archives" ;;
        fuzz_install_loop) echo "-dict=fuzz/zip.dict $seeds/install-packages $seeds/archives" ;;
        fuzz_code_signature) echo "-dict=fuzz/pe.dict $seeds/programs" ;;
        fuzz_utf8) echo "" ;;
        *) echo "unknown fuzz target: $1" >&2; return 1 ;;
    esac
}

# Runs one target; its exit status goes to logs/TARGET.status.
run_target() {
    local target=$1 arguments
    arguments=$(target_arguments "$target")
    mkdir -p "$fuzz_folder/corpus/$target" "$fuzz_folder/artifacts/$target"
    local status=0
    # shellcheck disable=SC2086  # the arguments are words
    QUENVIK_FUZZ_TRUST_ANCHORS=$seeds/programs/root.pem \
        "$fuzz_folder/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$fuzz_folder/artifacts/$target/" \
        "$fuzz_folder/corpus/$target" $arguments >"$fuzz_folder/logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$fuzz_folder/logs/$target.status"
}

summarize() {
    local target=$1 log=$fuzz_folder/logs/$1.log status runs coverage
    status=$(cat "$fuzz_folder/logs/$target.status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    printf '%-20s %10s runs   %-22s ' "$target" "${runs:-?}" "${coverage:-no coverage line}"
    if [ "$status" = 0 ]; then
        echo "no findings"
        return 0
    fi
    echo "FINDING (exit status $status):"
    grep -E 'ERROR: |SUMMARY: |fuzz check failed|runtime error|deadly signal|ALARM|Test unit written to' "$log" \
        | sed 's/^/    /' || true
    return 1
}

for target in "${targets[@]}"; do target_arguments "$target" >/dev/null; done
make_seeds >/dev/null
mkdir -p "$fuzz_folder/logs"
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge 2 ]; then
        wait -n
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do summarize "$target" || failed=1; done
exit "$failed"
