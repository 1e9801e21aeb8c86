# Sourced by tools/sanitize_test.sh and tools/fuzz.sh, from the repository root: the sanitizer
# build (cmake/Sanitizers.cmake) in build-sanitize/, and the sanitizers' run-time options.
# shellcheck shell=bash
sanitizer_build=build-sanitize

# Configures and builds it; quick when it is up to date.
build_sanitizer_build() {
    cmake -S . -B "$sanitizer_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
        -DQUENVIK_SANITIZE=ON
    cmake --build "$sanitizer_build"
}

# Every report ends the process with its stack, leaks included. Allocations are traced with the
# slow unwinder, since Qt is built without frame pointers and the leak suppressions match frames
# deep inside it. The signal handlers stay as they are by default: the sanitizers catch faults,
# but a program may put its own handler over theirs (handle_segv, handle_sigbus, handle_sigfpe
# at 1, not 2), as the crash-dump writer does, and abort() is left to the program (handle_abort=0).
asan_options=(
    halt_on_error=1 detect_leaks=1 fast_unwind_on_malloc=0
    detect_stack_use_after_return=1 check_initialization_order=1 strict_init_order=1
    handle_segv=1 handle_sigbus=1 handle_sigfpe=1 handle_abort=0
)
ASAN_OPTIONS=$(IFS=:; echo "${asan_options[*]}")
export ASAN_OPTIONS
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
# Leaks inside the uninstrumented system libraries, each with its reason in the file.
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan_suppressions.txt:print_suppressions=0"
