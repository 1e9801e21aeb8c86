# The installer runs as administrator from a folder that users write to (their Downloads), and
# Windows looks for a DLL that it does not protect as a known DLL in the program's own folder
# first: a planted version.dll would run as administrator. So the installer imports only known
# DLLs at load time; the others it delay-loads, through delay-import libraries made here from
# the toolchain's import libraries and linked before them, after its first step has confined the
# loading of libraries to System32 (platform/library_search.h). The test
# installer_imports_only_known_dlls reads the shipped file's import table.

# The DLLs of the installer's link (its own calls, static Qt and OpenSSL) outside the known DLLs.
set(QUENVIK_DELAY_LOADED_DLLS crypt32 version uxtheme dwmapi winmm userenv netapi32 iphlpapi wtsapi32
                              wintrust dnsapi mpr)

# add_delay_import_libraries(TARGET): the custom target TARGET makes them; QUENVIK_DELAY_IMPORT_LIBRARIES
# lists them.
function(add_delay_import_libraries target)
    set(folder ${PROJECT_BINARY_DIR}/delay-import-libraries)
    set(libraries "")
    set(earlier_system_libraries "")
    foreach(dll IN LISTS QUENVIK_DELAY_LOADED_DLLS)
        find_library(system_library_${dll} NAMES lib${dll}.a REQUIRED)
        add_custom_command(OUTPUT ${folder}/lib${dll}.a
                           COMMAND ${PROJECT_SOURCE_DIR}/cmake/make_delay_import_library.sh ${CMAKE_DLLTOOL}
                                   ${CMAKE_NM} ${system_library_${dll}} ${folder}/lib${dll}.a ${earlier_system_libraries}
                           DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_delay_import_library.sh ${system_library_${dll}}
                                   ${earlier_system_libraries}
                           VERBATIM)
        list(APPEND libraries ${folder}/lib${dll}.a)
        list(APPEND earlier_system_libraries ${system_library_${dll}})
    endforeach()
    add_custom_target(${target} DEPENDS ${libraries})
    set(QUENVIK_DELAY_IMPORT_LIBRARIES ${libraries} PARENT_SCOPE)
endfunction()

# link_with_delay_loading(TARGET): the DLLs above are delay-loaded by TARGET. Qt's package files
# name the toolchain's import libraries by their full paths, so the delay-import libraries are
# taken in whole before anything else of the link: their import slots are then defined before
# any reference reaches the toolchain's libraries, whose members are no longer needed.
#
# They are named relative to the build folder, where the link runs: the linker orders the import
# tables' pieces by the names of their files, and the folder of the build must not change the
# installer.
function(link_with_delay_loading target)
    add_dependencies(${target} delay_import_libraries)
    set(relative_libraries "")
    foreach(library IN LISTS QUENVIK_DELAY_IMPORT_LIBRARIES)
        file(RELATIVE_PATH relative_library ${CMAKE_BINARY_DIR} ${library})
        list(APPEND relative_libraries ${relative_library})
    endforeach()
    string(REPLACE ";" "," libraries "${relative_libraries}")
    target_link_options(${target} PRIVATE "-Wl,--whole-archive,${libraries},--no-whole-archive")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUENVIK_DELAY_IMPORT_LIBRARIES})
endfunction()
