# Runs wyst-sample-db with --summary on a short recording and fails unless the
# summary is JSON with LF line ends only, as on every platform.
# Arguments (-D): PROGRAM, EMULATOR (may be empty), WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Under the emulator: a run Wine killed as it exits passes only where its
# closing line is its last.
set(ENV{WYST_DONE_LINE} "^wrote ")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --days 3 --summary summary.json sample.db
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wyst-sample-db failed (${rc}):\n${out}\n${err}")
endif()
file(READ ${WORK_DIR}/summary.json summary HEX)
string(REGEX MATCHALL ".." bytes "${summary}")
list(FIND bytes "0d" carriage_return)
if(NOT carriage_return EQUAL -1)
  message(FATAL_ERROR "the summary has CR line ends")
endif()
if(NOT summary MATCHES "^7b0a.*7d0a$")
  message(FATAL_ERROR "the summary is not a JSON object on lines ending in LF")
endif()
