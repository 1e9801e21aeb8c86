# The sanitizer build (build-sanitize/, made by tools/sanitize_test.sh and tools/fuzz.sh): clang
# with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer on every target of ours,
# each report ending the process; the fuzz targets of fuzz/ are built beside the tests. Qt, zlib,
# OpenSSL and GoogleTest come from Debian uninstrumented. The run-time options are in
# tools/sanitizer_settings.sh.
option(QUENVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets (needs clang)" OFF)

if(QUENVIK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "QUENVIK_SANITIZE is for a native clang build: -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # -O1 as the sanitizers' documentation advises: readable stacks, yet fuzzing runs at speed.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
endif()
