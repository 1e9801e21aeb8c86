#!/usr/bin/env bash
# Builds the native suites with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/) and runs them with ctest, the end-to-end tests excepted. A report in any
# process, a helper program that a test starts included, fails the run: the reports are written
# to build-sanitize/sanitizer-reports/ and printed.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/sanitizer_settings.sh
build_sanitizer_build
reports=$PWD/$sanitizer_build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/report" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/report" \
    ctest --test-dir "$sanitizer_build" --output-on-failure -j "$(nproc)" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "=== sanitizer report $report"
    cat "$report"
    status=1
done
exit "$status"
