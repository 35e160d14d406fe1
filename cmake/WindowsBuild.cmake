# The Windows target, cross-compiled with mingw-w64 and tested under Wine.
#
# Only the modules that need no third-party library are built: the platform layer's
# Win32 side, the base helpers, the single-instance guard and the tunnel's network plan
# from vpn. No mingw builds of libcurl, OpenSSL, libsodium, libb2 or ICU and no WebView2
# SDK exist on these machines, so the modules that use them (url, wg, the rest of vpn, pin,
# net, webview, main) stay Linux-only here.
set(NUVRA_OS_DIR windows)
find_package(Threads REQUIRED)

# Fully static: the tests and the programs they start need no mingw runtime DLLs in the
# Wine prefix.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(NUVRA_TESTS)
  enable_testing()
  # Debian ships GoogleTest as sources for builds like this one; they define GTest::*.
  set(NUVRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${NUVRA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # One Wine prefix for the whole test build, made once before any test runs.
  set(NUVRA_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
  add_test(NAME wine_prefix COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT ${NUVRA_TEST_TIMEOUT}
                                              ENVIRONMENT "WINEPREFIX=${NUVRA_WINEPREFIX}")
endif()

foreach(module base platform instance vpn)
  add_subdirectory(src/${module})
endforeach()
