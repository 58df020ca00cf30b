# Shared build settings for every target of the project.

# Log lines name their source file from the repository root, so they read the
# same whatever folder the sources were checked out to.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>)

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

# A Release Windows build keeps line tables of the shipped code, so that
# WYST_DLL.dll.debug maps a crash address to a source line. -g1 costs a
# fraction of full debug information; test sources go without. Paths are
# written from the repository root, the build folder's own paths left out and
# the target libraries' prefix named as in its default place in the tree, so
# that the .debug file, and the DLL that carries its checksum, have the same
# bytes whatever folders the tree, the build and the cross cache are in.
if(WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(WYST_LINE_TABLES ON)
else()
  set(WYST_LINE_TABLES OFF)
endif()
function(wyst_line_tables target)
  if(WYST_LINE_TABLES)
    # The last map that matches a path wins, and the build folder and the
    # prefix may lie inside the sources. Ninja compiles in the build folder
    # itself, so it is mapped to nothing (the compile folder) and its files
    # to their relative paths; the assembler writes the compile folder into
    # the line tables too.
    target_compile_options(${target} PRIVATE -g1 -fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=
                                             -fdebug-prefix-map=${PROJECT_BINARY_DIR}=
                                             -fdebug-prefix-map=${PROJECT_BINARY_DIR}/=
                                             -Wa,--debug-prefix-map=${PROJECT_BINARY_DIR}=)
    if(WYST_CROSS_PREFIX)
      # Include folders found under the prefix come normalised (no "//", no
      # trailing "/"), others as written: both forms are mapped. GCC writes
      # the folder of a system header as its real path where that is shorter
      # (a prefix reached through a symlink), so that one is mapped as well.
      get_filename_component(prefix "${WYST_CROSS_PREFIX}" ABSOLUTE)
      get_filename_component(real_prefix "${WYST_CROSS_PREFIX}" REALPATH)
      target_compile_options(${target} PRIVATE -fdebug-prefix-map=${WYST_CROSS_PREFIX}=.cross-cache/i686
                                               -fdebug-prefix-map=${prefix}=.cross-cache/i686)
      if(NOT real_prefix STREQUAL prefix)
        target_compile_options(${target} PRIVATE -fdebug-prefix-map=${real_prefix}=.cross-cache/i686)
      endif()
    endif()
  endif()
endfunction()
if(WYST_SANITIZE)
  # Line tables are all a report needs; full debug information would cost a
  # fifth of the build's time.
  target_compile_options(wyst_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all -g1)
  target_link_options(wyst_options INTERFACE -fsanitize=address,undefined)
endif()
if(WYST_SANITIZE_THREAD)
  target_compile_options(wyst_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -g1)
  target_link_options(wyst_options INTERFACE -fsanitize=thread)
endif()

# Test-only targets may use C casts from third-party macros; keep the rest strict.
add_library(wyst_test_options INTERFACE)
target_link_libraries(wyst_test_options INTERFACE wyst_options)
target_compile_options(wyst_test_options INTERFACE -Wno-old-style-cast)

# The optimization of the test sources alone (say -O1), for a build whose
# test code costs more to compile than it saves at run time: the Windows leg
# ships and tests the library at the build type's level, while its test
# sources, most of its compile time, are checked for warnings at -O2 by the
# Linux leg. Empty: the build type's.
set(WYST_TEST_OPTIMIZATION "" CACHE STRING "Optimization option of the test sources only (empty: the build type's)")
add_library(wyst_test_code INTERFACE)
if(WYST_TEST_OPTIMIZATION)
  target_compile_options(wyst_test_code INTERFACE ${WYST_TEST_OPTIMIZATION})
endif()

# Test sources are compiled as unity files of a few sources each: most of a
# test file's compile time goes to the JSON, googletest and date headers and
# the templates they instantiate, which one unity file pays once for all of
# its sources (the tests compile in about 40% less time). The cost: a test
# file that compiles only because an earlier one of its batch includes for it
# is not caught (CI's Linux leg builds with 1 for that). Library sources, which ship, and benchmarks are compiled one
# by one. 1: every test source on its own.
set(WYST_UNITY_BATCH 8 CACHE STRING "Test sources per unity file (1: each on its own)")
function(wyst_unity target)
  if(WYST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WYST_UNITY_BATCH})
  endif()
endfunction()

# Precompiled headers: what nearly every file includes and is slow to parse.
# Each kind of target (library sources, test programs, benchmark programs)
# reuses one copy compiled for a small target of that kind; a copy serves only
# files compiled with the same code generation options, so programs are built
# without position-independent code options, like their copy.
# WYST_PRECOMPILED_HEADERS=OFF builds without them: CI does so once to catch
# a file that compiles only because a precompiled header includes for it.
function(wyst_precompiled_headers_for kind)
  set(owner wyst_pch_${kind})
  if(TARGET ${owner})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/wyst_pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Owner of the precompiled headers of the ${kind} targets.\n")
  add_library(${owner} OBJECT ${source})
  target_link_libraries(${owner} PRIVATE wyst_test_options)
  if(kind STREQUAL "library")
    wyst_line_tables(${owner})
  endif()
  wyst_precompile_needs(${owner} ${kind})
  if(kind STREQUAL "test")
    target_link_libraries(${owner} PRIVATE wyst_test_code)
  endif()
  set(headers <nlohmann/json.hpp> <date/date.h>)
  if(kind STREQUAL "test")
    list(APPEND headers <gtest/gtest.h>)
  elseif(kind STREQUAL "benchmark")
    list(APPEND headers <benchmark/benchmark.h>)
  endif()
  target_precompile_headers(${owner} PRIVATE ${headers})
endfunction()

# What the precompiled headers of a kind were compiled with.
function(wyst_precompile_needs target kind)
  if(NOT kind STREQUAL "library")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  endif()
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json date::date)
  if(kind STREQUAL "test")
    target_link_libraries(${target} PRIVATE GTest::gtest)
  elseif(kind STREQUAL "benchmark")
    target_link_libraries(${target} PRIVATE benchmark::benchmark)
  endif()
endfunction()

# wyst_precompile(<target> library|test|benchmark)
# Compiles <target> with the precompiled headers of its kind, and with the
# usage requirements they were compiled with.
function(wyst_precompile target kind)
  if(kind STREQUAL "library")
    wyst_line_tables(${target})
  endif()
  if(NOT WYST_PRECOMPILED_HEADERS)
    if(NOT kind STREQUAL "library")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    endif()
    return()
  endif()
  wyst_precompiled_headers_for(${kind})
  wyst_precompile_needs(${target} ${kind})
  target_precompile_headers(${target} REUSE_FROM wyst_pch_${kind})
endfunction()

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
  wyst_precompile(${name} library)
endfunction()

# wyst_test(<name> SOURCES ... DEPS ... [COST <cost>])
# The test program <name>. With WYST_ONE_TEST_PROGRAM, <name> is instead the
# object library of those tests, and wyst_test_program() links every one of
# them into the single program WystTests. COST gives each of its tests that
# ctest cost: ctest -j starts the costliest first, so that a long sweep does
# not start last and leave the other cores idle at the end (a fresh build
# folder has no cost data of its own).
function(wyst_test name)
  if(NOT WYST_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "COST" "SOURCES;DEPS" ${ARGN})
  if(WYST_ONE_TEST_PROGRAM)
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE wyst_test_options wyst_test_code ${ARG_DEPS} GTest::gtest)
    set_property(GLOBAL APPEND PROPERTY WYST_TEST_PARTS ${name})
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE wyst_test_options wyst_test_code ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    set(properties "")
    if(ARG_COST)
      set(properties PROPERTIES COST ${ARG_COST})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${properties})
  endif()
  wyst_precompile(${name} test)
  wyst_unity(${name})
endfunction()

# wyst_test_program()
# With WYST_ONE_TEST_PROGRAM: the program WystTests of every wyst_test, run by
# ctest as WYST_TEST_SHARDS processes that split the tests between them.
function(wyst_test_program)
  get_property(parts GLOBAL PROPERTY WYST_TEST_PARTS)
  if(NOT WYST_ONE_TEST_PROGRAM OR NOT parts)
    return()
  endif()
  add_executable(WystTests)
  target_link_libraries(WystTests PRIVATE wyst_test_options wyst_test_code ${parts} GTest::gtest GTest::gtest_main)
  wyst_precompile(WystTests test)
  foreach(part IN LISTS parts)
    # What a part's tests need at run time beside them, such as the DLL.
    get_target_property(needs ${part} MANUALLY_ADDED_DEPENDENCIES)
    if(needs)
      add_dependencies(WystTests ${needs})
    endif()
    # Object libraries a part links (the allocation probe) reach a program
    # only when it links them itself.
    get_target_property(links ${part} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(type ${link} TYPE)
        if(type STREQUAL "OBJECT_LIBRARY")
          target_link_libraries(WystTests PRIVATE ${link})
        endif()
      endif()
    endforeach()
  endforeach()
  math(EXPR last "${WYST_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME WystTests.${shard} COMMAND WystTests)
    set_tests_properties(WystTests.${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${WYST_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# wyst_benchmark(<name> SOURCES ... DEPS ...)
function(wyst_benchmark name)
  if(NOT WYST_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Every benchmark reports its allocations through the allocation probe.
  target_link_libraries(${name} PRIVATE wyst_test_options ${ARG_DEPS} WystAllocationProbe benchmark::benchmark
                                         benchmark::benchmark_main)
  wyst_precompile(${name} benchmark)
endfunction()

# wyst_component(<name> [PUBLIC_DEPS ...] [DEPS ...] [TEST_DEPS ...] [TEST_EXCLUDE <subfolder> ...])
# One library folder: the static library <name> of Sources/**.cpp, the test
# binary <name>Tests of Tests/**.cpp and the benchmark binary
# <name>Benchmarks of Benchmarks/**.cpp, each collected recursively. Tests
# and benchmarks link the library, the log capture and, for libraries on Sql,
# the in-memory database fixtures (testing/). A Tests/Support folder holds
# headers and is never compiled here; TEST_EXCLUDE names further subfolders of
# Tests that build their own binaries.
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
