# Fails unless the Windows DLL has the form it ships in: no symbol table and no
# debug sections (its symbols are in the file beside it, with line tables
# that name an export's source file), a size that shows it, no path of the
# build machine inside, a version resource, no link time stamp, the
# project's version as image version, Windows Vista as the least system, and
# no import beyond KERNEL32.dll and msvcrt.dll, delay-loaded ones included.
# Arguments: LIBRARY, READOBJ (llvm-readobj), ADDR2LINE, NM, CXXFILT,
# SOURCE_DIR, BINARY_DIR, CROSS_PREFIX (may be empty), MAX_BYTES,
# VERSION_MAJOR, VERSION_MINOR.
file(SIZE ${LIBRARY} size)
message(STATUS "${LIBRARY}: ${size} bytes")
if(size GREATER MAX_BYTES)
  message(FATAL_ERROR "${LIBRARY} has ${size} bytes, more than the ${MAX_BYTES} a stripped build comes to")
endif()
if(NOT EXISTS ${LIBRARY}.debug)
  message(FATAL_ERROR "the symbols of ${LIBRARY} are not beside it in ${LIBRARY}.debug")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PeFile.cmake)
wyst_pe_read(${LIBRARY})
wyst_pe_imports_only_system(${LIBRARY})
message(STATUS "sections: ${PE_SECTIONS}")
foreach(section IN LISTS PE_SECTIONS)
  if(section MATCHES "^\\.debug_" OR section MATCHES "^/")
    message(FATAL_ERROR "${LIBRARY} still holds the debug section ${section}")
  endif()
endforeach()
if(NOT PE_SYMBOLS EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} still holds its symbol table (${PE_SYMBOLS} symbols)")
endif()
list(FIND PE_RESOURCE_TYPES 16 version_type)
if(version_type EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no version resource")
endif()
if(NOT PE_STAMP EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} carries the link time stamp ${PE_STAMP}: two links would differ")
endif()
if(NOT PE_MAJOR_IMAGE EQUAL VERSION_MAJOR OR NOT PE_MINOR_IMAGE EQUAL VERSION_MINOR)
  message(FATAL_ERROR "${LIBRARY}'s image version is ${PE_MAJOR_IMAGE}.${PE_MINOR_IMAGE}, not ${VERSION_MAJOR}.${VERSION_MINOR}")
endif()
# The header says Windows Vista (6.0) or later, the least the DLL is made for.
if(NOT "${PE_MAJOR_OS}.${PE_MINOR_OS} ${PE_MAJOR_SUBSYSTEM}.${PE_MINOR_SUBSYSTEM}" STREQUAL "6.0 6.0")
  message(FATAL_ERROR "${LIBRARY} declares OS version ${PE_MAJOR_OS}.${PE_MINOR_OS} and subsystem version "
                      "${PE_MAJOR_SUBSYSTEM}.${PE_MINOR_SUBSYSTEM}, not 6.0 (Windows Vista), the least it runs on")
endif()

# addr2line on the address of an export, read from the export table as a
# crash report would give it, names the export and its source line.
list(FIND PE_EXPORTS loadDb index)
if(index EQUAL -1)
  message(FATAL_ERROR "no export loadDb in ${LIBRARY}'s export table: ${PE_EXPORTS}")
endif()
list(GET PE_EXPORT_RVAS ${index} rva)
math(EXPR address "${PE_IMAGE_BASE} + ${rva}" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND ${ADDR2LINE} -f -e ${LIBRARY}.debug ${address} OUTPUT_VARIABLE line RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT line MATCHES "^loadDb\nWYST_DLL/Sources/DllMain\\.cpp:[1-9][0-9]*")
  message(FATAL_ERROR "addr2line on loadDb's address ${address} in ${LIBRARY}.debug answered:\n${line}")
endif()
string(STRIP "${line}" line)
string(REPLACE "\n" " " line "${line}")
message(STATUS "loadDb at ${address}: ${line}")

# A C++ function, read as docs/windows.md reads a crash address: addr2line's
# name piped through c++filt (binutils 2.40's addr2line -C cuts the first
# "_" off a C++ name of a PE file and leaves it mangled). It must name the
# function as nm -C does, and its source file. The function: the first of
# namespace wyst in the symbol table.
execute_process(COMMAND ${NM} -n ${LIBRARY}.debug OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "\n([0-9a-f]+) T __ZN4wyst[A-Za-z0-9_]*\n")
  message(FATAL_ERROR "no C++ function of namespace wyst in ${NM} -n ${LIBRARY}.debug")
endif()
set(cxx_address ${CMAKE_MATCH_1})
execute_process(COMMAND ${NM} -n -C ${LIBRARY}.debug OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "\n${cxx_address} T ([^\n]+)\n")
  message(FATAL_ERROR "no function at 0x${cxx_address} in ${NM} -n -C ${LIBRARY}.debug")
endif()
set(cxx_name "${CMAKE_MATCH_1}")
execute_process(COMMAND ${ADDR2LINE} -f -e ${LIBRARY}.debug 0x${cxx_address} COMMAND ${CXXFILT}
                OUTPUT_VARIABLE line RESULTS_VARIABLE rcs)
string(FIND "${line}" "\n" end)
string(SUBSTRING "${line}" 0 ${end} named)
string(SUBSTRING "${line}" ${end} -1 place)
if(NOT rcs STREQUAL "0;0" OR NOT named STREQUAL cxx_name OR NOT place MATCHES "^\n(Libraries|WYST_DLL)/[^\n]+:[1-9]")
  message(FATAL_ERROR "addr2line | c++filt on ${cxx_name} at 0x${cxx_address} answered:\n${line}")
endif()
string(STRIP "${place}" place)
message(STATUS "0x${cxx_address}: ${named} ${place}")

# Log lines and line tables name files from the repository root, not the
# build machine's folders, so the DLL, the .debug file and its checksum in
# the DLL are the same wherever the tree, the build folder and the cross
# cache are.
include(${CMAKE_CURRENT_LIST_DIR}/CheckMachinePaths.cmake)
wyst_check_machine_paths(${LIBRARY})
wyst_check_machine_paths(${LIBRARY}.debug DEBUG)

# No emulated TLS: mingw turns thread_local into calls of
# __emutls_get_address, which allocates on a thread's first use and aborts the
# host when that fails. The thread state goes through a TLS index the DLL
# takes when it attaches, and gives back when it detaches.
execute_process(COMMAND ${NM} ${LIBRARY}.debug OUTPUT_VARIABLE emutls_symbols RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}.debug")
endif()
if("${PE_IMPORTS}\n${emutls_symbols}" MATCHES "(__emutls_[A-Za-z0-9_.]+)")
  message(FATAL_ERROR "${LIBRARY} uses emulated TLS (${CMAKE_MATCH_1}): a thread's first call could abort the host")
endif()
foreach(function IN ITEMS TlsAlloc TlsFree)
  list(FIND PE_IMPORTS ${function} found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not import ${function}: its TLS index is not taken and given back")
  endif()
endforeach()
