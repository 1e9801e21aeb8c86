# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads). Executables are linked
# statically, so they need no runtime DLLs beside them; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# The toolchain's own files, and the static Qt kit made by tools/build_windows_qt_kit.sh, whose
# prefix the build is given as QUENVIK_WINDOWS_QT_KIT.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${QUENVIK_WINDOWS_QT_KIT})
# The static OpenSSL that the kit's Qt links lives in a folder of its own, which Qt's own package
# files name (as -L in the link libraries of QtNetwork); it is a root too, so that they find it.
if(EXISTS ${QUENVIK_WINDOWS_QT_KIT}/lib/Qt5Network.prl)
    file(STRINGS ${QUENVIK_WINDOWS_QT_KIT}/lib/Qt5Network.prl qt_network_libraries REGEX "^QMAKE_PRL_LIBS =")
    if(qt_network_libraries MATCHES "-L([^ ]+)/lib")
        list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_MATCH_1})
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the executables through Wine, with a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh)
