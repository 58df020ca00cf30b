# The cross-build installed as a Windows integrator takes it: installs into a
# fresh prefix, checks that exactly the shipped files are there, links a host
# against the installed import library WYST_DLL.lib and runs it beside the
# installed DLL under the emulator. Arguments (-D): BUILD_DIR, WORK_DIR,
# CONSUMER_DIR, SOURCE_DIR, C_COMPILER, CLANG and LLD_LINK (may be empty: then
# MinGW's compiler and linker take the .lib), KERNEL32, OBJDUMP, EMULATOR,
# VERSION, BUILD_TYPE.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/InstalledDocs.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  bin/WYST_DLL.dll
  include/wyst/WystDll.h
  include/wyst/WystTypes.h
  lib/WYST_DLL.def
  lib/WYST_DLL.lib
  lib/libWYST_DLL.dll.a
  lib/pkgconfig/wyst.pc)
if(NOT BUILD_TYPE STREQUAL "Debug")
  list(APPEND expected bin/WYST_DLL.dll.debug)
endif()
wyst_expected_docs(docs ${SOURCE_DIR})
list(APPEND expected ${docs})
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(FILTER installed EXCLUDE REGEX "^lib/cmake/Wyst/")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()
wyst_check_docs(${prefix} ${SOURCE_DIR})

# The .def names every export of the header and nothing else.
file(STRINGS ${CONSUMER_DIR}/../../Includes/WystDll.h declarations REGEX "^WYST_API ")
set(declared "")
foreach(declaration IN LISTS declarations)
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
    list(APPEND declared "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(STRINGS ${prefix}/lib/WYST_DLL.def lines)
set(defined "")
set(in_exports OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^EXPORTS")
    set(in_exports ON)
  elseif(in_exports AND line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT declared)
list(SORT defined)
if(NOT declared OR NOT defined STREQUAL declared)
  message(FATAL_ERROR "WYST_DLL.def exports\n  ${defined}\nthe header declares\n  ${declared}")
endif()

# A host linked against the installed WYST_DLL.lib, beside the installed DLL.
set(host ${prefix}/bin/import_library_host.exe)
if(CLANG AND LLD_LINK)
  set(linker "lld-link")
  run(${CLANG} --target=i686-pc-windows-msvc -ffreestanding -std=c99 -Wall -Wextra -Werror
      -I${prefix}/include/wyst -c ${CONSUMER_DIR}/import_library_host.c -o ${WORK_DIR}/import_library_host.obj)
  # MinGW's kernel32 import library has no safe exception handler tables.
  run(${LLD_LINK} /nologo /subsystem:console /entry:host_main /nodefaultlib /safeseh:no
      ${WORK_DIR}/import_library_host.obj ${prefix}/lib/WYST_DLL.lib ${KERNEL32} /out:${host})
else()
  set(linker "MinGW ld")
  run(${C_COMPILER} -ffreestanding -nostdlib -std=c99 -Wall -Wextra -Werror -I${prefix}/include/wyst
      ${CONSUMER_DIR}/import_library_host.c ${prefix}/lib/WYST_DLL.lib ${KERNEL32} -Wl,-e,_host_main -o ${host})
endif()
run(${OBJDUMP} -p ${host})
if(NOT output MATCHES "DLL Name: WYST_DLL.dll")
  message(FATAL_ERROR "${host} does not import WYST_DLL.dll:\n${output}")
endif()
# The version line is the last thing the host writes.
set(ENV{WYST_DONE_LINE} "^[0-9]+\\.[0-9]+\\.[0-9]+$")
execute_process(COMMAND ${EMULATOR} ${host} WORKING_DIRECTORY ${prefix}/bin
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The host prints the version only after every call succeeded. The emulator
# runs a program that Wine killed as it exited once more (and names the kill
# in the error stream); a kill before the version line or a second kill ends
# with 137 and fails here.
if(NOT out STREQUAL "${VERSION}\n" OR NOT rc EQUAL 0)
  message(FATAL_ERROR "the host linked by ${linker} against WYST_DLL.lib ended with ${rc} and printed '${out}'\n${err}")
endif()
message(STATUS "installed ${VERSION} into ${prefix}; a host linked by ${linker} against WYST_DLL.lib ran")
