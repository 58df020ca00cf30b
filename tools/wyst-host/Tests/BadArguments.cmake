# Runs the example host with command lines it must refuse and checks the exit
# status and the message: 2, the reason and the pointer to --help for a
# command line it cannot read (with nothing run and nothing on standard
# output), 1 and exactly one line for a file it cannot read or hold, a
# command without the database or selection it reads, or a call the library
# refuses, and no answer printed for that command. Every first line begins
# "wyst-host: ". The line points to --verbose only where it was not given
# and the refused call logged why; with it, the library's log lines come
# before. An answer that looks like a refusal (0 compliant days) passes with
# status 0.
# Usage: cmake -DHOST=<wyst-host> -DSAMPLE_DB=<wyst-sample-db> -DRUN_SQL=<WystHostRunSql> -DWORK_DIR=<folder>
#        -P BadArguments.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/folder)
# 40 days from 2024-10-25: November at noon ends has compliant days.
set(db ${WORK_DIR}/sample.db)
execute_process(COMMAND ${SAMPLE_DB} --days 40 --start 2024-10-25 ${db} RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "wyst-sample-db failed (${made}): ${err}")
endif()
# The same with one stored duration of the first day at the end of 64-bit
# seconds: the recording's sum passes its width, so the library refuses what
# reads the whole recording (the therapy periods) and answers the rest.
set(planted ${WORK_DIR}/planted.db)
file(COPY_FILE ${db} ${planted})
execute_process(COMMAND ${RUN_SQL} ${planted}
  "UPDATE statistic_durations SET value = 9223372036854775807 WHERE recordId = 1 AND durationId =
     (SELECT min(durationId) FROM statistic_durations WHERE recordId = 1)"
  RESULT_VARIABLE ran ERROR_VARIABLE err)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "planting the duration failed (${ran}): ${err}")
endif()
file(WRITE ${WORK_DIR}/garbage.db "not a database")
file(WRITE ${WORK_DIR}/empty.db "")
set(big ${WORK_DIR}/big.db)
# A sparse file beyond what the host reads: refused before any memory is taken.
execute_process(COMMAND truncate -s 3G ${big} RESULT_VARIABLE truncated)

# status | arguments (blank-separated) | part of the error output | the whole
# standard output without [log] lines, a regular expression (default: none)
set(loaded "load [^\n]* bytes\\): loaded\n")
set(november "select 2024-11-01T12:00:00 2024-12-01T12:00:00")
set(selected "selected 2024-11-01T12:00:00 to 2024-12-01T12:00:00\n")
set(noDatabase "no database is loaded (load FILE comes first)")
set(noSelection "nothing is selected on the loaded database (select FROM TO comes first)")
# A section of the report: its title, underline and indented lines.
set(section "[^\n]*\n-+\n(  [^\n]*\n)+")
set(cases
  "2|value abc|value: cannot read 'abc' as a statistic id"
  "2|best x 1|best: cannot read 'x' as a number of days"
  "2|best 7|best: missing MINUTES"
  "2|best 7 240 9x|best: cannot read '9x' as a compliance option"
  "2|value 100 0 0 4294967296|value: cannot read '4294967296' as a threshold (a whole number from 0 to 4294967295)"
  "2|usage-days -5|usage-days: cannot read '-5' as a number of minutes"
  "2|select 2024-13-01 2024-12-01|select: cannot read '2024-13-01' as a date"
  "2|select 2024-02-30 2024-03-01|select: cannot read '2024-02-30' as a date"
  "2|select 2024-11-01|select: missing TO"
  "2|alarms 2024-11-01 tomorrow|alarms: cannot read 'tomorrow' as a date"
  "2|events 2024-11-01T25:00:00 2024-11-02|events: cannot read '2024-11-01T25:00:00' as a date"
  "2|config-at 2024-11-01 4294967296|config-at: cannot read '4294967296' as a product type"
  "2|statistic-config 2x|statistic-config: cannot read '2x' as a product type"
  "2|frobnicate|unknown command 'frobnicate'"
  "2|ids --verbose|options come before the commands: --verbose"
  "2|--bogus ids|unknown option --bogus"
  "2|--lib|--lib needs a PATH"
  "2|--verbose frobnicate|unknown command 'frobnicate'"
  "2|--verbose get noSuchId|get: unknown parameter id 'noSuchId'"
  "1|--lib @WORK@/missing.so ids|wyst-host: cannot load @WORK@/missing.so: "
  "2|get|get: missing ID"
  "2|get noSuchId|get: unknown parameter id 'noSuchId'"
  "2|set ipap abc|set: cannot read 'abc' as a value of ipap (a number)"
  "2|set ipap 12x|set: cannot read '12x' as a value of ipap (a number)"
  "2|set displayBrightness 3000000000|set: cannot read '3000000000' as a value of displayBrightness"
  "2|set autoLockTouch maybe|set: cannot read 'maybe' as a value of autoLockTouch (true, false, 1 or 0)"
  "2|set programName 0123456789012345678901234567890123|set: cannot read '0123456789012345678901234567890123' as a value of programName (a text of at most 31 bytes)"
  "2|option json.indent|option: missing VALUE"
  "2|version value abc|value: cannot read 'abc' as a statistic id"
  "1|load @WORK@/missing.db|load: cannot read @WORK@/missing.db: "
  "1|load @WORK@/folder|load: cannot read @WORK@/folder: "
  "1|load-config @WORK@/folder|load-config: cannot read @WORK@/folder: "
  "1|load @WORK@/garbage.db|load: the library refused @WORK@/garbage.db (--verbose shows why)"
  "1|load-config @WORK@/garbage.db|load-config: the library refused @WORK@/garbage.db (--verbose shows why)"
  "1|set ipap nan|set: the library refused the value (--verbose shows why)"
  "1|--verbose set ipap nan|set: the library refused the value"
  "1|--verbose load @WORK@/garbage.db|load: the library refused @WORK@/garbage.db"
  "1|load @WORK@/empty.db|load: the library refused @WORK@/empty.db: the file is empty"
  "1|--verbose load @WORK@/empty.db|load: the library refused @WORK@/empty.db: the file is empty"
  "1|set ipap -nan|set: the library refused the value (--verbose shows why)"
  "2|option log.stdout true|option: log.stdout would take the library's log lines from this host"
  "1|load @DB@ option json.indent x events 2024-11-01 2024-11-02|events: the library gave no device time of 2024-11-01T00:00:00 (--verbose shows why)|${loaded}option json.indent = x set\n"
  "1|load @DB@ option json.indent x config-at 2024-11-01|config-at: the library gave no device time of 2024-11-01T00:00:00 (--verbose shows why)|${loaded}option json.indent = x set\n"
  "1|option json.indent x save-config -|save-config: the library gave no document (--verbose shows why)|option json.indent = x set\n"
  # Sections the library refuses are left out, named on one line; the others print.
  "1|load @DB@ option json.indent x report|\"Events of the last 7 days\": the library gave no device time of 2024-11-27T12:00:00 (--verbose shows why)|${loaded}option json.indent = x set\nRecording [^\n]*\n\nLast 30 days ${section}\nUsage per day ${section}"
  "1|load @PLANTED@ report|report: left out \"Therapy periods of the last 7 days\": the library gave no therapy periods (--verbose shows why)|${loaded}Recording [^\n]*\n\nConfiguration at the end of the recording${section}\nLast 30 days ${section}\nUsage per day ${section}\nAlarms of the last 7 days${section}\nEvents of the last 7 days${section}"
  "1|load @DB@ ${november} select 1900-01-01T00:00:00 2024-12-01T00:00:00 value 110|select: the library refused the selection 1900-01-01T00:00:00 to 2024-12-01T00:00:00 (--verbose shows why)|${loaded}${selected}"
  "1|--verbose load @DB@ select 1900-01-01 2024-12-01|select: the library refused the selection 1900-01-01T00:00:00 to 2024-12-01T00:00:00|${loaded}"
  "1|load @DB@ select 2024-11-01T12:00:00 2024-11-01T12:00:00 best 7 240|best: the library gave no window of 7 days (--verbose shows why)|${loaded}selected [^\n]*\n"
  "1|load @DB@ ${november} best 0 240|best: the library gave no window of 0 days (--verbose shows why)|${loaded}${selected}"
  "1|load @DB@ ${november} value 102|value: the library gave no value of statistic 102: no such statistic id|${loaded}${selected}"
  "1|load @DB@ select 2024-11-01T12:00:00 2024-11-01T12:00:00 value 100|value: the library gave no value of statistic 100: the selection has no day or no use for it|${loaded}selected [^\n]*\n"
  "1|load @DB@ ${november} usage-days 60 9|usage-days: the library gave no list of days (--verbose shows why)|${loaded}${selected}"
  "1|load @DB@ ${november} option json.indent x therapies|therapies: the library gave no therapy periods (--verbose shows why)|${loaded}${selected}option json.indent = x set\n"
  "1|load @DB@ select 1960-01-01 1960-02-01 statistic-config|statistic-config: the library gave no configuration: the selection overlaps no clock period|${loaded}selected [^\n]*\n"
  # Ids 114 and 115 read the database, not the selection.
  "0|load @DB@ value 114||${loaded}statistic 114 = [^\n]*\n"
  # The report makes selections of its own: the host's comes back after it.
  "0|load @DB@ ${november} value 110 report value 110||${loaded}${selected}statistic 110 = 11780 [^\n]*\n.*\nstatistic 110 = 11780 [^\n]*\n"
  # Answers of nothing: no compliant day (the window is written), no day with oximetry, no day used.
  "0|load @DB@ select 2024-11-01 2024-12-01 best 7 240 usage-days 60 value 401||${loaded}select[^\n]*\nbest 7 days: 0 compliant, 2024-11-24T00:00:00 to 2024-12-01T00:00:00\n\\[\\]\nstatistic 401 = 0 [^\n]*\n"
)
# Each command that reads the database, run without one, with and without
# --verbose (a selection before the first load among them); each that reads
# the selection, run on a loaded database with none made on it: never
# selected, selected on another database loaded before, or before the same
# file was loaded again. A selection the library keeps across a load is of
# the database before.
foreach(command IN ITEMS "alarms 2024-11-01 2024-11-02" "events 2024-11-01 2024-11-02"
                         "parameters 2024-11-01 2024-11-02" "config-at 2024-11-01" report recording
                         "select 2024-11-01 2024-12-01" "value 110" "value 114" "usage-days 60" therapies
                         "best 7 240" statistic-config)
  string(REGEX REPLACE " .*" "" name "${command}")
  list(APPEND cases "1|${command}|${name}: ${noDatabase}" "1|--verbose ${command}|${name}: ${noDatabase}")
endforeach()
foreach(command IN ITEMS "value 110" "value 401" "usage-days 60" therapies "best 7 240" statistic-config)
  string(REGEX REPLACE " .*" "" name "${command}")
  list(APPEND cases
    "1|load @DB@ ${command}|${name}: ${noSelection}|${loaded}"
    "1|--verbose load @DB@ ${command}|${name}: ${noSelection}|${loaded}"
    "1|load @PLANTED@ ${november} load @DB@ ${command}|${name}: ${noSelection}|${loaded}${selected}${loaded}"
    "1|load @DB@ ${november} load @DB@ ${command}|${name}: ${noSelection}|${loaded}${selected}${loaded}")
endforeach()

if(truncated EQUAL 0)
  list(APPEND cases "1|load @WORK@/big.db|load: @WORK@/big.db is too large: 3221225472 bytes, more than the 2147483648 this host reads")
else()
  message(STATUS "no sparse file (truncate failed); the too-large case is left out")
endif()

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "@WORK@" "${WORK_DIR}" case "${case}")
  string(REPLACE "@DB@" "${db}" case "${case}")
  string(REPLACE "@PLANTED@" "${planted}" case "${case}")
  string(FIND "${case}" "|" first)
  string(SUBSTRING "${case}" 0 ${first} expected_status)
  math(EXPR rest_begin "${first} + 1")
  string(SUBSTRING "${case}" ${rest_begin} -1 rest)
  string(FIND "${rest}" "|" second)
  string(SUBSTRING "${rest}" 0 ${second} arguments)
  math(EXPR message_begin "${second} + 1")
  string(SUBSTRING "${rest}" ${message_begin} -1 expected_message)
  set(expected_out "")
  string(FIND "${expected_message}" "|" third)
  if(third GREATER -1)
    math(EXPR out_begin "${third} + 1")
    string(SUBSTRING "${expected_message}" ${out_begin} -1 expected_out)
    string(SUBSTRING "${expected_message}" 0 ${third} expected_message)
  endif()
  separate_arguments(arguments UNIX_COMMAND "${arguments}")

  execute_process(COMMAND ${HOST} ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problem "")
  string(FIND "${err}" "${expected_message}" found)
  string(REGEX REPLACE "\\[log\\] [^\n]*\n" "" answers "${out}")
  if(NOT status STREQUAL expected_status)
    set(problem "exit status ${status}, expected ${expected_status}")
  elseif(found EQUAL -1)
    set(problem "message not found: ${expected_message}")
  elseif(NOT answers MATCHES "^${expected_out}$")
    set(problem "standard output is not the answers of the commands before the failed one: ${expected_out}")
  elseif(expected_status EQUAL 0 AND NOT err STREQUAL "")
    set(problem "an error line from a run that answered")
  elseif(NOT expected_status EQUAL 0 AND NOT err MATCHES "^wyst-host: ")
    set(problem "a line without the host's name first")
  elseif(expected_status EQUAL 2 AND NOT out STREQUAL "")
    set(problem "standard output from a command line that cannot be read")
  elseif(expected_status EQUAL 2 AND NOT err MATCHES "^[^\n]*\n\\(wyst-host --help lists the commands and their arguments\\)\n$")
    set(problem "not the reason and the pointer to --help")
  elseif(expected_status EQUAL 1)
    string(REGEX MATCHALL "\n" breaks "${err}")
    list(LENGTH breaks lines)
    list(FIND arguments "--verbose" verbose)
    if(NOT lines EQUAL 1)
      set(problem "${lines} error lines, expected one")
    elseif(verbose GREATER -1 AND (err MATCHES "--verbose shows why" OR NOT out MATCHES "\\[log\\] "))
      set(problem "with --verbose: a hint to use it, or no log line before it")
    elseif(NOT expected_message MATCHES "--verbose shows why" AND err MATCHES "--verbose shows why")
      set(problem "a hint to --verbose that this case does not expect")
    endif()
  endif()
  if(problem)
    message("FAILED: wyst-host ${arguments}\n  ${problem}\n  stderr: ${err}  stdout: ${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE ${big})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} command lines were not refused or answered as expected")
endif()
