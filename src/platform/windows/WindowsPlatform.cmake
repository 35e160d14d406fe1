# The Win32 side of the platform layer, and the programs its tests start under Wine.
nuvra_module(platform DEPS ws2_32 bcrypt ntdll advapi32 iphlpapi rpcrt4 shell32 Threads::Threads)

if(NUVRA_TESTS)
  # One recording program stands in for netsh, route and PowerShell: the prefix's system
  # directory gets a copy under each name before the tests run.
  add_executable(nuvra_tool_recorder ${CMAKE_CURRENT_SOURCE_DIR}/windows/testing/tool_recorder.cpp)
  target_link_libraries(nuvra_tool_recorder PRIVATE shell32)
  target_link_options(nuvra_tool_recorder PRIVATE -municode)
  add_dependencies(nuvra_platform_test nuvra_tool_recorder)

  add_test(NAME wine_system_tools
           COMMAND ${CMAKE_COMMAND} -DRECORDER=$<TARGET_FILE:nuvra_tool_recorder>
                   -DSYSTEM32=${NUVRA_WINEPREFIX}/drive_c/windows/system32
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/testing/InstallToolRecorder.cmake)
  set_tests_properties(wine_system_tools PROPERTIES FIXTURES_SETUP wine_system_tools
                                                    FIXTURES_REQUIRED wine_prefix
                                                    TIMEOUT ${NUVRA_TEST_TIMEOUT})
  set_property(TEST nuvra_platform_test APPEND PROPERTY FIXTURES_REQUIRED wine_system_tools)
endif()

if(NUVRA_TESTS)
  # A fake wintun.dll beside the platform test (the loader takes it from the executable's
  # folder), a partial one without WintunSendPacket, and a program that only loads it.
  foreach(variant complete incomplete)
    set(target nuvra_fake_wintun_${variant})
    add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/windows/testing/fake_wintun.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(nuvra_platform_test ${target})
  endforeach()
  set_target_properties(nuvra_fake_wintun_complete PROPERTIES OUTPUT_NAME wintun)
  set_target_properties(nuvra_fake_wintun_incomplete PROPERTIES OUTPUT_NAME wintun_incomplete)
  target_compile_definitions(nuvra_fake_wintun_incomplete PRIVATE FAKE_WINTUN_INCOMPLETE)

  add_executable(nuvra_dll_probe ${CMAKE_CURRENT_SOURCE_DIR}/windows/testing/dll_probe.cpp)
  target_link_libraries(nuvra_dll_probe PRIVATE nuvra_platform)
  add_dependencies(nuvra_platform_test nuvra_dll_probe)
endif()
