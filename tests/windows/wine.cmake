# The Windows build's tests run under Wine: CTest starts each through wine-run.sh (the
# cross-compiling emulator), with the Qt libraries of the build's prefix and the compiler's
# runtime on Wine's search path. The Wine prefix is the build folder's own.
find_program(BRELO_WINE wine REQUIRED)
find_program(BRELO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(BRELO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE brelo_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(brelo_gcc_runtime ${brelo_libstdcxx} DIRECTORY)
set(brelo_dll_dirs ${BRELO_WINDOWS_PREFIX}/bin ${brelo_gcc_runtime} /usr/x86_64-w64-mingw32/lib)
set(BRELO_WINE_DLL_PATH)
foreach(dir ${brelo_dll_dirs})
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND BRELO_WINE_DLL_PATH "${dir}")
endforeach()
set(BRELO_WINDOWS_RUNTIME_DIRS ${brelo_dll_dirs} CACHE INTERNAL "")
# Offscreen windows draw with FreeType from a font folder: the DejaVu Sans that Linux's fontconfig
# picks for the same tests, and nothing it would not pick.
set(BRELO_TEST_FONTS ${CMAKE_BINARY_DIR}/test-fonts)
file(MAKE_DIRECTORY ${BRELO_TEST_FONTS})
foreach(face DejaVuSans DejaVuSans-Bold DejaVuSans-Oblique DejaVuSans-BoldOblique DejaVuSansMono
        DejaVuSansMono-Bold)
    file(CREATE_LINK /usr/share/fonts/truetype/dejavu/${face}.ttf ${BRELO_TEST_FONTS}/${face}.ttf
        SYMBOLIC)
endforeach()
set(BRELO_HOST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/hostlauncher.py)
set(BRELO_HOST_SERVER ${BRELOLAGER_NATIVE_SERVER})
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# The prefix is made and its wineserver started before the first test, and ended after the last.
add_test(NAME wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare)
add_test(NAME wine_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Qt's German texts beside each test program, where the installed program carries them.
foreach(folder app booking config info common remote)
    file(COPY /usr/share/qt6/translations/qtbase_de.qm
        DESTINATION ${CMAKE_BINARY_DIR}/tests/${folder}/translations)
endforeach()
