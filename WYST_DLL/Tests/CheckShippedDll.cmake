# Fails unless the Windows DLL has the form it ships in: no symbol table and no
# debug sections (its symbols are in the file beside it), a size that shows
# it, no path of the build machine inside, and a version resource.
# Arguments: LIBRARY, OBJDUMP, SOURCE_DIR, MAX_BYTES.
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

# Log lines name their files from the repository root; any absolute path of
# the sources would show that a file escaped the mapping.
file(STRINGS ${LIBRARY} texts)
foreach(text IN LISTS texts)
  string(FIND "${text}" "${SOURCE_DIR}/" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} holds the build machine's path in \"${text}\"")
  endif()
endforeach()
