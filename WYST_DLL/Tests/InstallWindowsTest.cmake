# The cross-build installed as a Windows integrator takes it: installs into a
# fresh prefix, checks that exactly the shipped files are there, links a host
# against the installed import library WYST_DLL.lib and against import
# libraries made from the installed WYST_DLL.def alone, builds a MinGW host
# through the CMake package, and runs each beside the installed DLL under the
# emulator. Arguments (-D): BUILD_DIR, WORK_DIR, CONSUMER_DIR, SOURCE_DIR,
# C_COMPILER, CLANG, LLD_LINK and LLVM_DLLTOOL (may be empty: then MinGW's
# compiler and linker take the import libraries; under CI=true that fails),
# MINGW_DLLTOOL, KERNEL32, READOBJ, EMULATOR, VERSION, BUILD_TYPE.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PeFile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/DeclaredFunctions.cmake)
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

# The .def names every export of the installed header and nothing else.
wyst_declared_functions(${prefix}/include/wyst/WystDll.h declared)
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
if(NOT defined STREQUAL declared)
  message(FATAL_ERROR "WYST_DLL.def exports\n  ${defined}\nthe header declares\n  ${declared}")
endif()

# The Visual C++ style link is what a host built with Visual C++ meets; MinGW's
# linker takes far more than link.exe does, so the fallback proves less.
set(ci OFF)
if("$ENV{CI}" STREQUAL "true")
  set(ci ON)
endif()
if(CLANG AND LLD_LINK AND LLVM_DLLTOOL)
  set(linker "lld-link")
  set(object ${WORK_DIR}/import_library_host.obj)
  run(${CLANG} --target=i686-pc-windows-msvc -ffreestanding -std=c99 -Wall -Wextra -Werror
      -I${prefix}/include/wyst -c ${CONSUMER_DIR}/import_library_host.c -o ${object})
  # kernel32.lib as Windows SDKs have it, in the short import format: MinGW's
  # libkernel32.a has no safe exception handler tables, which lld-link wants
  # of every object of an x86 image unless told /safeseh:no.
  set(kernel32 ${WORK_DIR}/kernel32.lib)
  file(WRITE ${WORK_DIR}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\nExitProcess@4\nGetStdHandle@4\nWriteFile@20\n")
  run(${LLVM_DLLTOOL} -m i386 -k -d ${WORK_DIR}/kernel32.def -l ${kernel32})
else()
  string(CONCAT missing "no clang, lld-link or llvm-dlltool of the release (clang '${CLANG}', lld-link '${LLD_LINK}', "
         "llvm-dlltool '${LLVM_DLLTOOL}'): the Visual C++ style link is not checked; "
         "scripts/install-cross-deps.sh installs them")
  if(ci)
    message(FATAL_ERROR "${missing}")
  endif()
  message(WARNING "${missing}; MinGW's compiler and linker take the import libraries instead")
  set(linker "MinGW ld")
  set(object ${WORK_DIR}/import_library_host.o)
  run(${C_COMPILER} -ffreestanding -std=c99 -Wall -Wextra -Werror -I${prefix}/include/wyst
      -c ${CONSUMER_DIR}/import_library_host.c -o ${object})
endif()

# run_host(EXE WHAT): runs EXE, which must import WYST_DLL.dll, beside the
# installed DLL; it must end with status 0 and print the version.
function(run_host exe what)
  wyst_pe_read(${exe})
  list(FIND PE_IMPORTED_DLLS WYST_DLL.dll found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${what}: ${exe} does not import WYST_DLL.dll: ${PE_IMPORTED_DLLS}")
  endif()
  # The version line is the last thing the host writes.
  set(ENV{WYST_DONE_LINE} "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  execute_process(COMMAND ${EMULATOR} ${exe} WORKING_DIRECTORY ${prefix}/bin
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The host prints the version only after every call succeeded, as a line of
  # its own among whatever Wine writes around it (Wine 10 may say that it
  # found no Wayland display). Where Wine killed the host as it exited, the
  # emulator takes its answer only if its last line is the version line (and
  # names the kill in the error stream); else it ends with 137 and fails here.
  string(REPLACE "." "\\." version_line "${VERSION}")
  if(NOT "\n${out}" MATCHES "\n${version_line}\n" OR NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} ended with ${rc} and printed '${out}'\n${err}")
  endif()
endfunction()

# link_and_run(NAME LIBRARY WHAT [LLD-LINK FLAGS]): links the host against the
# import library LIBRARY, beside the installed DLL, and runs it.
function(link_and_run name library what)
  set(host ${prefix}/bin/${name}.exe)
  if(linker STREQUAL "lld-link")
    run(${LLD_LINK} /nologo /subsystem:console /entry:host_main /nodefaultlib ${ARGN}
        ${object} ${library} ${kernel32} /out:${host})
  else()
    run(${C_COMPILER} -nostdlib ${object} ${library} ${KERNEL32} -Wl,-e,_host_main -o ${host})
  endif()
  run_host(${host} "the host linked by ${linker} against ${what}")
endfunction()

set(ran "")
link_and_run(import_library_host ${prefix}/lib/WYST_DLL.lib "the installed WYST_DLL.lib")
list(APPEND ran "the installed WYST_DLL.lib")

# Import libraries made from the installed .def alone, with each tool the
# README names for it. Without the DLL's name in the .def they name no DLL,
# and a host linked against one does not start.
set(def ${prefix}/lib/WYST_DLL.def)
set(made ${WORK_DIR}/made-from-def)
file(MAKE_DIRECTORY ${made})
if(LLVM_DLLTOOL)
  run(${LLVM_DLLTOOL} -m i386 -d ${def} -l ${made}/llvm-dlltool.lib)
  link_and_run(llvm_dlltool_host ${made}/llvm-dlltool.lib "llvm-dlltool's WYST_DLL.lib")
  list(APPEND ran "llvm-dlltool's from the .def")
elseif(ci)
  message(FATAL_ERROR "no llvm-dlltool of the release: scripts/install-cross-deps.sh installs it")
endif()
# lib /def: LLVM's work-alike is lld-link /lib (llvm-lib), whose help names
# /def where it reads one (19 does, 14 does not).
if(LLD_LINK)
  execute_process(COMMAND ${LLD_LINK} /lib /? OUTPUT_VARIABLE lib_help ERROR_QUIET)
  if(lib_help MATCHES "/def:")
    run(${LLD_LINK} /lib /nologo /def:${def} /machine:x86 /out:${made}/lib-def.lib)
    link_and_run(lib_def_host ${made}/lib-def.lib "lib /def's WYST_DLL.lib")
    list(APPEND ran "lib /def's")
  endif()
endif()
# It leaves two empty files (ccXXXXXX) in TMPDIR at each call: a folder of
# its own, removed after it.
file(MAKE_DIRECTORY ${WORK_DIR}/dlltool-tmp)
run(${CMAKE_COMMAND} -E env TMPDIR=${WORK_DIR}/dlltool-tmp ${MINGW_DLLTOOL} -m i386 -d ${def} -l ${made}/mingw-dlltool.lib)
file(REMOVE_RECURSE ${WORK_DIR}/dlltool-tmp)
if(linker STREQUAL "lld-link")
  # Its objects have no safe exception handler tables: as the README says,
  # lld-link takes it only with /safeseh:no.
  execute_process(COMMAND ${LLD_LINK} /nologo /subsystem:console /entry:host_main /nodefaultlib
                          ${object} ${made}/mingw-dlltool.lib ${kernel32} /out:${WORK_DIR}/unsafe.exe
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "not compatible with SEH")
    message(FATAL_ERROR "lld-link without /safeseh:no ended with ${rc} on MinGW dlltool's WYST_DLL.lib, "
                        "which the README says it refuses:\n${out}")
  endif()
endif()
link_and_run(mingw_dlltool_host ${made}/mingw-dlltool.lib "MinGW dlltool's WYST_DLL.lib" /safeseh:no)
list(APPEND ran "MinGW dlltool's")

# A MinGW host through the CMake package, configured as the README says: with
# the toolchain file and CMAKE_PREFIX_PATH.
set(consumer_build ${WORK_DIR}/cmake-build)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/i686-w64-mingw32.cmake -DCMAKE_PREFIX_PATH=${prefix})
file(STRINGS ${consumer_build}/CMakeCache.txt package REGEX "^Wyst_DIR:")
if(NOT package STREQUAL "Wyst_DIR:PATH=${prefix}/lib/cmake/Wyst")
  message(FATAL_ERROR "the CMake package was not taken from ${prefix}: ${package}")
endif()
run(${CMAKE_COMMAND} --build ${consumer_build})
file(COPY ${consumer_build}/consumer.exe DESTINATION ${prefix}/bin)
run_host(${prefix}/bin/consumer.exe "the MinGW host built through the CMake package")

string(REPLACE ";" ", " ran "${ran}")
message(STATUS "installed ${VERSION} into ${prefix}; a host linked by ${linker} ran with each import library "
               "(${ran}), and a MinGW host built through the CMake package")
