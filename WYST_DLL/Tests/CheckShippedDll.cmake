# Fails unless the Windows DLL has the form it ships in: no symbol table and no
# debug sections (its symbols are in the file beside it, with line tables
# that name an export's source file), a size that shows it, no path of the
# build machine inside, a version resource, no link time stamp, the
# project's version as image version and Windows Vista as the least system.
# Arguments: LIBRARY, OBJDUMP, ADDR2LINE, NM, CXXFILT, SOURCE_DIR, BINARY_DIR,
# CROSS_PREFIX (may be empty), MAX_BYTES, VERSION_MAJOR, VERSION_MINOR.
file(SIZE ${LIBRARY} size)
message(STATUS "${LIBRARY}: ${size} bytes")
if(size GREATER MAX_BYTES)
  message(FATAL_ERROR "${LIBRARY} has ${size} bytes, more than the ${MAX_BYTES} a stripped build comes to")
endif()
if(NOT EXISTS ${LIBRARY}.debug)
  message(FATAL_ERROR "the symbols of ${LIBRARY} are not beside it in ${LIBRARY}.debug")
endif()

execute_process(COMMAND ${OBJDUMP} -h -t ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
if(dump MATCHES "[ \t](\\.debug_[a-z_]+)")
  message(FATAL_ERROR "${LIBRARY} still holds the debug section ${CMAKE_MATCH_1}")
endif()
if(NOT dump MATCHES "SYMBOL TABLE:[ \t\r\n]*no symbols")
  message(FATAL_ERROR "${LIBRARY} still holds its symbol table")
endif()
if(NOT dump MATCHES "[ \t]\\.rsrc[ \t]")
  message(FATAL_ERROR "${LIBRARY} has no resource section, so no version resource")
endif()

# The PE time stamp: the 4 bytes after the signature and the machine and
# section count fields of the header that e_lfanew (at 0x3c) points to.
function(read_le32 offset var)
  file(READ ${LIBRARY} bytes OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" bytes "${bytes}")
  math(EXPR value "0x${bytes}")
  set(${var} ${value} PARENT_SCOPE)
endfunction()
read_le32(60 header)
math(EXPR stamp_at "${header} + 8")
read_le32(${stamp_at} stamp)
if(NOT stamp EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} carries the link time stamp ${stamp}: two links would differ")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
if(NOT headers MATCHES "MajorImageVersion[ \t]+${VERSION_MAJOR}\n" OR
   NOT headers MATCHES "MinorImageVersion[ \t]+${VERSION_MINOR}\n")
  message(FATAL_ERROR "${LIBRARY}'s image version is not ${VERSION_MAJOR}.${VERSION_MINOR}")
endif()
# It imports GetTickCount64: the header says Windows Vista (6.0) or later.
foreach(field IN ITEMS OSystem Subsystem)
  if(NOT headers MATCHES "Major${field}Version[ \t]+6\n" OR NOT headers MATCHES "Minor${field}Version[ \t]+0\n")
    message(FATAL_ERROR "${LIBRARY} does not declare OS and subsystem version 6.0 (Windows Vista), the least it runs on")
  endif()
endforeach()

# addr2line on the address of an export, read from the export table as a
# crash report would give it, names the export and its source line.
if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no ImageBase in ${OBJDUMP} -p of ${LIBRARY}")
endif()
set(base ${CMAKE_MATCH_1})
if(NOT headers MATCHES "\\[ *([0-9]+)\\] loadDb\n")
  message(FATAL_ERROR "no export loadDb in ${OBJDUMP} -p of ${LIBRARY}")
endif()
set(index ${CMAKE_MATCH_1})
if(NOT headers MATCHES "\t\\[ *${index}\\] \\+base\\[ *[0-9]+\\] ([0-9a-fA-F]+) Export RVA")
  message(FATAL_ERROR "no address of export ${index} in ${OBJDUMP} -p of ${LIBRARY}")
endif()
math(EXPR address "0x${base} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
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
wyst_check_machine_paths(${LIBRARY} CODE)
wyst_check_machine_paths(${LIBRARY}.debug)

# No emulated TLS: mingw turns thread_local into calls of
# __emutls_get_address, which allocates on a thread's first use and aborts the
# host when that fails. The thread state goes through a TLS index the DLL
# takes when it attaches, and gives back when it detaches.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
execute_process(COMMAND ${NM} ${LIBRARY}.debug OUTPUT_VARIABLE emutls_symbols RESULT_VARIABLE nm_rc)
if(NOT rc EQUAL 0 OR NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p or ${NM} failed on ${LIBRARY}")
endif()
if("${imports}\n${emutls_symbols}" MATCHES "(__emutls_[A-Za-z0-9_.]+)")
  message(FATAL_ERROR "${LIBRARY} uses emulated TLS (${CMAKE_MATCH_1}): a thread's first call could abort the host")
endif()
foreach(function IN ITEMS TlsAlloc TlsFree)
  if(NOT imports MATCHES "[ \t]${function}\n")
    message(FATAL_ERROR "${LIBRARY} does not import ${function}: its TLS index is not taken and given back")
  endif()
endforeach()
