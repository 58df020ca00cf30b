# Fails when the library exports anything outside the interface list, or
# misses one of the 39 exports.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
file(READ ${EXPORTS_MAP} map)
string(REGEX MATCHALL "[a-zA-Z_]+;" allowed "${map}")
string(REPLACE ";;" ";" allowed "${allowed}")
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(name IN LISTS exported)
  list(FIND allowed "${name}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "unexpected export: ${name}")
  endif()
endforeach()
foreach(name createHandle freeHandle loadDb set_logger set_option version
             config_index config_indexCount config_setIndex config_unit config_defaultIndex config_isEnabled
             config_isAvailable config_isProgramParameter config_stateOfIndex config_is config_value
             config_valueOfIndex config_setValue config_specialValueFromValue config_parameterIds
             config_deviceProductType config_setDeviceProductType config_viewProgram config_viewActiveProgram
             config_saveToJson config_loadFromJson
             history_alarms history_events history_parameters history_config history_dateToTimepoints
             statistic_recordingPeriod statistic_selectPeriod statistic_bestCompliancePeriod statistic_value
             statistic_usageDays statistic_therapyPeriods statistic_config)
  list(FIND exported "${name}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "missing export: ${name}")
  endif()
endforeach()
list(LENGTH exported count)
if(NOT count EQUAL 39)
  message(FATAL_ERROR "${count} exports instead of 39")
endif()
message(STATUS "${count} exports, all in the interface list")
