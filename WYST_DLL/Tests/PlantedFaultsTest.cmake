# Plants a path of the build machine into copies of the DLL or of its .debug,
# or an import of USER32.dll into a copy of the DLL, and runs the shipped
# form's check (CHECK) on them: each must fail and name what was planted; the
# copies as built must pass, also with the tree spelled as on a machine whose
# first folder has one letter. A DLL linked as the DLL is, with one call into
# VERSION.dll delay-loaded, must fail it too.
# Arguments: those of CHECK, WORK_DIR, C_COMPILER, DLLTOOL (MinGW's).
include(${CMAKE_CURRENT_LIST_DIR}/PeFile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)
set(check_args -DREADOBJ=${READOBJ} -DADDR2LINE=${ADDR2LINE} -DNM=${NM} -DCXXFILT=${CXXFILT}
               -DBINARY_DIR=${BINARY_DIR} -DCROSS_PREFIX=${CROSS_PREFIX} -DMAX_BYTES=${MAX_BYTES}
               -DVERSION_MAJOR=${VERSION_MAJOR} -DVERSION_MINOR=${VERSION_MINOR})

# expect_refused(<copy of the DLL> <tree> <text> <what was planted> [LINE]):
# the check on the copy fails, and its output names the text; with LINE, the
# text is one whole line of it.
function(expect_refused library tree text what)
  execute_process(COMMAND ${CMAKE_COMMAND} ${check_args} -DLIBRARY=${library} -DSOURCE_DIR=${tree} -P ${CHECK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(ARGN STREQUAL "LINE")
    string(REPLACE ";" "?" lines "${out}")
    string(REPLACE "\n" ";" lines "${lines}")
    list(TRANSFORM lines STRIP)
    list(FIND lines "${text}" at)
  else()
    # CMake wraps a message's lines at its spaces.
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
    string(FIND "${flat}" "${text}" at)
  endif()
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the check passed or did not name ${what} (${text}), status ${rc}:\n${out}")
  endif()
  message(STATUS "planted ${what}: found")
endfunction()

# A folder outside the tree: the cross prefix as the file system knows it.
if(CROSS_PREFIX)
  get_filename_component(outside "${CROSS_PREFIX}" REALPATH)
else()
  set(outside /usr/local)
endif()

# Case: file the path goes into | the tree's folder the check is given | path
# planted ("-": none).
set(cases
  "dll|${SOURCE_DIR}|${outside}/include/sqlite3.h"
  "debug|${SOURCE_DIR}|/usr/include/c++/12/string"
  "dll|/w/wyst|/w/cross-cache/i686/include/date/date.h"
  "debug|/w/wyst|/w/cross-cache/i686/include/date/date.h"
  "dll|/w/wyst|-"
  "debug|/w/wyst|-")
set(number 0)
foreach(case IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 into)
  list(GET case 1 tree)
  list(GET case 2 path)
  set(dir ${WORK_DIR}/${number})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(name ${LIBRARY} NAME)
  file(COPY ${LIBRARY} ${LIBRARY}.debug DESTINATION ${dir})
  set(target ${dir}/${name})
  if(into STREQUAL "debug")
    set(target ${target}.debug)
  endif()
  if(NOT path STREQUAL "-")
    file(APPEND ${target} "\n${path}\n")
    expect_refused(${dir}/${name} ${tree} "absolute path ${path}" "${path} in the ${into} file (tree ${tree})")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${check_args} -DLIBRARY=${dir}/${name} -DSOURCE_DIR=${tree} -P ${CHECK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the check failed on the ${into} file as built (tree ${tree}):\n${out}")
  endif()
endforeach()

# A path whose first folder is nowhere here, in the string section of the
# line tables: the first character of a relative file or folder name there
# made "/" (in place, so the file stays whole). Only the read of that
# section's whole strings finds it.
set(dir ${WORK_DIR}/strings)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
get_filename_component(name ${LIBRARY} NAME)
file(COPY ${LIBRARY} ${LIBRARY}.debug DESTINATION ${dir})
wyst_pe_read(${dir}/${name}.debug STRINGS .debug_line_str)
# The first of its strings of a letter, more, a "/" and more.
set(path "")
foreach(entry IN LISTS PE_STRINGS.debug_line_str)
  if(entry MATCHES "^(0x[0-9a-f]+) [A-Za-z]([A-Za-z0-9_.+-]+/[A-Za-z0-9_.+/-]+)$")
    math(EXPR at "${PE_OFFSET.debug_line_str} + ${CMAKE_MATCH_1}")
    set(path "/${CMAKE_MATCH_2}")
    break()
  endif()
endforeach()
if(NOT path)
  message(FATAL_ERROR "no relative path in the .debug_line_str section of ${LIBRARY}.debug")
endif()
file(WRITE ${dir}/slash "/")
execute_process(COMMAND dd of=${dir}/${name}.debug bs=1 seek=${at} count=1 conv=notrunc status=none
                INPUT_FILE ${dir}/slash RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dd could not write into ${dir}/${name}.debug")
endif()
expect_refused(${dir}/${name} ${SOURCE_DIR} "absolute path ${path} in .debug_line_str" "${path} in .debug_line_str")

# plant_user32(<file>): an import of USER32.dll: msvcrt.dll's name, of the
# same length, overwritten in place wherever the file holds it (the import
# table among them).
function(plant_user32 file)
  file(READ ${file} bytes HEX)
  string(HEX "msvcrt.dll" pattern)
  file(WRITE ${file}.user32 "USER32.dll")
  set(from 0)
  set(planted 0)
  while(TRUE)
    string(SUBSTRING "${bytes}" ${from} -1 rest)
    string(FIND "${rest}" "${pattern}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR at "${from} + ${at}")
    math(EXPR from "${at} + 1")
    # A match that starts within a byte is none.
    math(EXPR odd "${at} % 2")
    if(odd)
      continue()
    endif()
    math(EXPR offset "${at} / 2")
    execute_process(COMMAND dd of=${file} bs=1 seek=${offset} conv=notrunc status=none
                    INPUT_FILE ${file}.user32 RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dd could not write into ${file}")
    endif()
    math(EXPR planted "${planted} + 1")
  endwhile()
  wyst_pe_read(${file})
  list(FIND PE_IMPORTED_DLLS USER32.dll found)
  if(found EQUAL -1)
    message(FATAL_ERROR "no import of USER32.dll after ${planted} names overwritten in ${file}: ${PE_IMPORTED_DLLS}")
  endif()
endfunction()

# A DLL linked as the DLL is (-static, stripped) with one call into
# VERSION.dll delay-loaded, through a delay-import library of MinGW's dlltool
# (-y), which leaves two empty files in TMPDIR at each call: it gets a folder
# of its own. The check asks for the symbols file before the imports.
set(dir ${WORK_DIR}/version-size)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir}/tmp)
file(WRITE ${dir}/version.def "LIBRARY VERSION.dll\nEXPORTS\nGetFileVersionInfoSizeA@8\n")
file(WRITE ${dir}/version_size.c "#include <windows.h>\n"
     "__declspec(dllexport) DWORD version_size(const char *file) { return GetFileVersionInfoSizeA(file, NULL); }\n")
run(${CMAKE_COMMAND} -E env TMPDIR=${dir}/tmp ${DLLTOOL} -d ${dir}/version.def -y ${dir}/libversion-delay.a)
run(${C_COMPILER} -O2 -shared -static -s -o ${dir}/version_size.dll ${dir}/version_size.c ${dir}/libversion-delay.a)
file(TOUCH ${dir}/version_size.dll.debug)

# Case: folder | DLL (with its .debug) | whether USER32.dll is planted | the
# line the check fails with.
set(beyond "beyond KERNEL32.dll and msvcrt.dll")
set(cases
  "import|${LIBRARY}|yes|${name} imports USER32.dll, ${beyond}"
  "delay-load|${dir}/version_size.dll|no|version_size.dll imports VERSION.dll, ${beyond}"
  "delay-load-user32|${dir}/version_size.dll|yes|version_size.dll imports USER32.dll and VERSION.dll, ${beyond}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 folder)
  list(GET case 1 library)
  list(GET case 2 user32)
  list(GET case 3 line)
  get_filename_component(dll ${library} NAME)
  set(copy ${WORK_DIR}/${folder}/${dll})
  file(REMOVE_RECURSE ${WORK_DIR}/${folder})
  file(COPY ${library} ${library}.debug DESTINATION ${WORK_DIR}/${folder})
  if(user32)
    plant_user32(${copy})
  endif()
  expect_refused(${copy} ${SOURCE_DIR} "${line}" "the imports of ${folder}" LINE)
endforeach()
