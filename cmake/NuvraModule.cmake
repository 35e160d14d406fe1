if(NOT DEFINED NUVRA_OS_DIR)
  set(NUVRA_OS_DIR linux)
endif()
# Tests declared below this folder sit beside the code: the unit tests.
set(NUVRA_UNIT_TEST_ROOT ${PROJECT_SOURCE_DIR}/src)
# Each test's time limit in seconds, unless it has its own (the Wine test executables, 300):
# without one CTest waits ten million seconds, so a test that hangs would hold up the whole
# run and leave no name behind. The slowest tests take about 15 s (ASan, Xvfb, four at
# once), 12 s under ThreadSanitizer and 7 s for a new Wine prefix; eight times that spares a
# slow machine.
set(NUVRA_TEST_TIMEOUT 120)

# nuvra_library(<name> SOURCES ... [DEPS ...])
#   A static library for one module; its folder's parent (src/) is the include root,
#   so headers are included as "module/header.h".
function(nuvra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# nuvra_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [SERIAL])
#   A GoogleTest executable registered with CTest. Label "root" marks tests that need
#   root and network namespaces; "display" marks tests that need Xvfb; "tsan" marks the
#   threaded tests that run again under ThreadSanitizer (make host-tsan builds the target
#   tsan_tests). A test declared under src/ is a unit test: it gets the label "unit" and
#   joins the target unit_tests (make unit). SERIAL runs each of its tests alone, for
#   tests that judge timing a loaded machine would distort. Each test fails once it has
#   run NUVRA_TEST_TIMEOUT seconds (a Wine test executable, 300).
function(nuvra_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT NUVRA_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  cmake_path(IS_PREFIX NUVRA_UNIT_TEST_ROOT "${CMAKE_CURRENT_SOURCE_DIR}" unit_test)
  if(unit_test)
    list(APPEND ARG_LABELS unit)
  endif()
  foreach(group unit tsan)
    if(group IN_LIST ARG_LABELS)
      if(NOT TARGET ${group}_tests)
        add_custom_target(${group}_tests)
      endif()
      add_dependencies(${group}_tests ${name})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE NUVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(properties TIMEOUT ${NUVRA_TEST_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under Wine each start costs a process tree, so the whole executable is one test.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300
                                            ENVIRONMENT "WINEPREFIX=${NUVRA_WINEPREFIX}")
    if(ARG_SERIAL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  else()
    # NO_PRETTY_VALUES: a table test's CTest name is its GoogleTest name (the row's name from
    # the suite's name generator), never the printed row, whose bytes change between builds.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES ${properties})
    # The labels are set once the tests are known: gtest_discover_tests's PROPERTIES
    # would pass on only the first item of a list.
    if(ARG_LABELS)
      set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
      file(CONFIGURE OUTPUT ${labels_script} CONTENT [=[
if(@name@_TESTS)
  set_tests_properties(${@name@_TESTS} PROPERTIES LABELS "@ARG_LABELS@")
endif()
]=] @ONLY)
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
    endif()
  endif()
endfunction()

# nuvra_fuzzer(<name> SOURCES ... [DEPS ...])
#   A libFuzzer target, built only with NUVRA_FUZZ=ON under clang. scripts/run-fuzzers runs each
#   briefly (make fuzz).
function(nuvra_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT NUVRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
  add_dependencies(fuzzers ${name})
endfunction()

# nuvra_module(<module> [DEPS ...] [TEST_DEPS ...] [TEST_LABELS ...] [EXCLUDE file.cpp ...])
#   The usual shape of a src/<module> folder: every .cpp (and the operating system's
#   folder, linux/ or windows/: NUVRA_OS_DIR) except tests
#   and fuzzers becomes the library nuvra_<module>; every *_test.cpp joins one test
#   executable nuvra_<module>_test, with TEST_LABELS (see nuvra_test); every *_fuzz.cpp
#   becomes the fuzzer of the same name (url_fuzz.cpp -> url_fuzz).
function(nuvra_module module)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_LABELS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/${NUVRA_OS_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  if(NOT sources)
    message(STATUS "module ${module} has no sources yet")
    return()
  endif()
  nuvra_library(nuvra_${module} SOURCES ${sources} DEPS nuvra_base ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/${NUVRA_OS_DIR}/*_test.cpp)
  if(tests)
    nuvra_test(nuvra_${module}_test SOURCES ${tests} DEPS nuvra_${module} ${ARG_TEST_DEPS}
               LABELS ${ARG_TEST_LABELS})
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(fuzzer ${fuzzers})
    get_filename_component(stem ${fuzzer} NAME_WE)
    nuvra_fuzzer(${stem} SOURCES ${fuzzer} DEPS nuvra_${module})
  endforeach()
endfunction()
