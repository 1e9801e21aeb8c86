#!/usr/bin/env bash
# Builds a sanitizer build of the native suites with clang and runs its tests with ctest, the
# end-to-end tests excepted:
#   tools/sanitize_test.sh          AddressSanitizer and UndefinedBehaviorSanitizer, every suite
#                                   (build-sanitize/)
#   tools/sanitize_test.sh thread   ThreadSanitizer, the suites of the code that runs threads of its
#                                   own: the ZIP layer's and the install worker's (build-tsan/)
# A report in any process, a helper program that a test starts included, fails the run: the
# reports are written to BUILD/sanitizer-reports/ and printed.
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
cd "$(dirname "$0")/.."

case "${1:-address}" in
    address) preset=sanitize ;;
    thread) preset=thread-sanitize ;;
    *)
        echo "usage: $0 [address|thread]" >&2
        exit 64
        ;;
esac
. tools/sanitizer_settings.sh "$preset"
build_sanitizer_build
reports=$PWD/$sanitizer_build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
# Each sanitizer reads only its own variable; the others' are left unset when the preset sets none.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:log_path=$reports/report" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:log_path=$reports/report" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}:log_path=$reports/report" \
    ctest --test-dir "$sanitizer_build" --output-on-failure -j "$(nproc)" ${sanitizer_tests:+-R "$sanitizer_tests"} ||
    status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "=== sanitizer report $report"
    cat "$report"
    status=1
done
exit "$status"
