# Shared build settings for every target of the project.
add_library(wyst_options INTERFACE)
target_compile_options(wyst_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wformat=2
  # Grid arithmetic relies on exact IEEE behaviour.
  -fno-fast-math)
if(WYST_WARNINGS_AS_ERRORS)
  target_compile_options(wyst_options INTERFACE -Werror)
endif()
if(WIN32)
  # One file that loads on a bare Windows: the GCC, C++ and thread runtimes
  # linked in, for the DLL and for every test program.
  target_link_options(wyst_options INTERFACE -static)
endif()
if(WYST_SANITIZE)
  target_compile_options(wyst_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(wyst_options INTERFACE -fsanitize=address,undefined)
endif()

# Test-only targets may use C casts from third-party macros; keep the rest strict.
add_library(wyst_test_options INTERFACE)
target_link_libraries(wyst_test_options INTERFACE wyst_options)
target_compile_options(wyst_test_options INTERFACE -Wno-old-style-cast)

# wyst_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
function(wyst_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Includes)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE wyst_options ${ARG_DEPS})
endfunction()

# wyst_test(<name> SOURCES ... DEPS ...)
function(wyst_test name)
  if(NOT WYST_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE wyst_test_options ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Each start of a program under the emulator is slow: one entry per program.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# wyst_benchmark(<name> SOURCES ... DEPS ...)
function(wyst_benchmark name)
  if(NOT WYST_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE wyst_test_options ${ARG_DEPS} WystBenchmarkSupport benchmark::benchmark
                                         benchmark::benchmark_main)
endfunction()
