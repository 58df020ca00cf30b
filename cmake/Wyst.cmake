# Shared build settings for every target of the project.
add_library(wyst_options INTERFACE)
target_compile_options(wyst_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wformat=2
  # Grid arithmetic relies on x87 extended precision, rounding to nearest,
  # step by step as written: no reassociation or other fast-math shortcuts.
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

# wyst_glob(<var> <folder> [EXCLUDE <subfolder> ...])
# Every .cpp below <folder> of the current library, recursively and sorted, so
# that a file in a new subfolder is never silently left out.
function(wyst_glob var folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*.cpp)
  set(kept "")
  foreach(file IN LISTS found)
    set(excluded FALSE)
    foreach(sub IN LISTS ARG_EXCLUDE)
      string(FIND "${file}" "${root}/${sub}/" at)
      if(at EQUAL 0)
        set(excluded TRUE)
      endif()
    endforeach()
    if(NOT excluded)
      list(APPEND kept ${file})
    endif()
  endforeach()
  list(SORT kept)
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# wyst_library(<name> [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
# Without SOURCES the library is every .cpp below its Sources folder.
function(wyst_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    wyst_glob(ARG_SOURCES Sources)
  endif()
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

# wyst_component(<name> [PUBLIC_DEPS ...] [DEPS ...] [TEST_DEPS ...] [TEST_EXCLUDE <subfolder> ...])
# One library folder: the static library <name> of Sources/**.cpp, the test
# binary <name>Tests of Tests/**.cpp and the benchmark binary
# <name>Benchmarks of Benchmarks/**.cpp, each collected recursively. Tests
# and benchmarks link the library, the log capture and, for libraries on Sql, the in-memory
# database fixtures. Tests/Support holds headers shared with other libraries
# and is never compiled here; TEST_EXCLUDE names further subfolders of Tests
# that build their own binaries.
function(wyst_component name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;DEPS;TEST_DEPS;TEST_EXCLUDE" ${ARGN})
  wyst_library(${name} PUBLIC_DEPS ${ARG_PUBLIC_DEPS} DEPS ${ARG_DEPS})

  set(support UtilitiesTestSupport)
  if("Sql" IN_LIST ARG_PUBLIC_DEPS OR "Sql" IN_LIST ARG_DEPS)
    list(APPEND support SqlTestSupport)
  endif()

  wyst_glob(tests Tests EXCLUDE Support ${ARG_TEST_EXCLUDE})
  if(tests)
    wyst_test(${name}Tests SOURCES ${tests} DEPS ${name} ${support} ${ARG_TEST_DEPS})
  endif()

  wyst_glob(benchmarks Benchmarks)
  if(benchmarks)
    wyst_benchmark(${name}Benchmarks SOURCES ${benchmarks} DEPS ${name} ${support})
  endif()
endfunction()
