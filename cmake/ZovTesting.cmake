# Helpers for tests, fuzz targets and benchmarks.
include(GoogleTest)

# zov_add_test(<name> SOURCES <files> [LIBS <targets>] [UI])
# A GoogleTest executable whose cases CTest discovers when it runs. UI tests
# link zovui, get the label "ui" and need a display (scripts/test runs CTest
# under xvfb-run). Every test sees ZOV_APP_DIR (the laid-out installation) and
# ZOV_SOURCE_DIR.
function(zov_add_test name)
  cmake_parse_arguments(T "UI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zovcore GTest::gtest GTest::gmock ${T_LIBS})
  if(NOT T_UI)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  zov_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels core ${T_LABELS})
  if(T_UI)
    list(APPEND labels ui)
    target_link_libraries(${name} PRIVATE zovui Qt6::Test)
  endif()
  if(TARGET zovdata)
    add_dependencies(${name} zovdata)
  endif()
  if("threads" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY ZOV_THREAD_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # List-valued properties (several labels, several environment variables) do
  # not survive gtest_discover_tests' PROPERTIES in CMake 3.25: only their
  # first element arrives. A second CTest include file, run after discovery,
  # sets them on every discovered case instead.
  set(env "ZOV_APP_DIR=${ZOV_APP_DIR}" "ZOV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox" "QTWEBENGINE_DISABLE_SANDBOX=1")
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "foreach(zov_case IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${zov_case}\" PROPERTIES TIMEOUT 300\n"
    "    LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# zov_add_fuzzer(<name> SOURCES <files> [LIBS <targets>] [CORPUS <folder>])
# The source defines LLVMFuzzerTestOneInput. With ZOV_FUZZ (clang) it becomes a
# libFuzzer program, run by CTest for ZOV_FUZZ_SECONDS over its corpus folder
# tests/fuzz/corpus/<folder> (default: the target's name); new inputs it finds
# go to <build>/fuzz/corpus-<name>, a crashing input to
# <build>/fuzz/crashes/<name>/. In ordinary builds it is linked with a small
# driver that replays the corpus and a fixed set of pseudo-random inputs, so
# every build keeps the target compiling and crash-free on known inputs. The
# target zov_fuzz_targets builds every fuzz target and nothing else.
set(ZOV_FUZZ_SECONDS 20 CACHE STRING "Seconds each libFuzzer target runs under CTest")
add_custom_target(zov_fuzz_targets)
function(zov_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${name})
  endif()
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_CORPUS})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no corpus folder ${corpus}")
  endif()
  if(ZOV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
  endif()
  target_link_libraries(${name} PRIVATE zovcore ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(zov_fuzz_targets ${name})
  if(ZOV_FUZZ)
    set(work ${CMAKE_BINARY_DIR}/fuzz/corpus-${name})
    set(crashes ${CMAKE_BINARY_DIR}/fuzz/crashes/${name})
    file(MAKE_DIRECTORY ${work} ${crashes})
    add_test(NAME fuzz.${name}
             COMMAND ${name} -max_total_time=${ZOV_FUZZ_SECONDS} -rss_limit_mb=2048
                     -timeout=120 -print_final_stats=1
                     -artifact_prefix=${crashes}/ ${work} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    add_test(NAME fuzzreplay.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzzreplay.${name} PROPERTIES LABELS fuzzreplay TIMEOUT 300)
  endif()
endfunction()

# zov_add_benchmark(<name> SOURCES <files> [LIBS <targets>])
# Google Benchmark programs under build/bench; run by hand or by scripts/bench.
function(zov_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE zovcore benchmark::benchmark ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
