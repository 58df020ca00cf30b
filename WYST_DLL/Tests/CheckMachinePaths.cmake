# wyst_check_machine_paths(<file> [DEBUG]): fails if <file> holds an absolute
# path of the build machine. The only absolute paths allowed are those of the
# toolchain's own headers. Anywhere in the file, a path is the machine's when
# it starts with the first folder of the tree, the build folder or the cross
# prefix (as given or as their real paths: /w/... on a machine whose tree
# lies in /w), or when its first folder exists here. In a file of debug
# information (DEBUG) so is every other absolute path among the strings of
# its string sections (.debug_str, .debug_line_str: the names of files and
# folders the line tables and the compile units give). Those are whole
# strings, as llvm-readobj dumps the sections: runs of bytes
# elsewhere in debug information or machine code only look like paths
# ("/Ig8/Ig8/...", "/Cg/v"), and are not taken for one.
# Reads SOURCE_DIR, BINARY_DIR, CROSS_PREFIX (may be empty) and READOBJ.
include(${CMAKE_CURRENT_LIST_DIR}/PeFile.cmake)
function(wyst_check_machine_paths file)
  set(roots "")
  set(folders "")
  foreach(folder IN ITEMS "${SOURCE_DIR}" "${BINARY_DIR}" "${CROSS_PREFIX}")
    if(NOT folder)
      continue()
    endif()
    get_filename_component(real "${folder}" REALPATH)
    foreach(spelling IN ITEMS "${folder}" "${real}")
      string(REGEX REPLACE "/+$" "" spelling "${spelling}")
      list(APPEND folders "${spelling}")
      if(spelling MATCHES "^(/[^/]+)")
        list(APPEND roots "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES roots)
  list(REMOVE_DUPLICATES folders)

  set(toolchain_folders "^/usr/(lib/gcc/i686-w64-mingw32|i686-w64-mingw32|share/mingw-w64)/")
  set(name "[A-Za-z0-9_.+-]")
  set(path_pattern "/[A-Za-z0-9_.+-]+/[A-Za-z0-9_.+/-]*")
  file(STRINGS ${file} texts REGEX "${path_pattern}")
  foreach(text IN LISTS texts)
    foreach(folder IN LISTS folders)
      string(FIND "${text}" "${folder}/" at)
      if(NOT at EQUAL -1)
        string(SUBSTRING "${text}" ${at} -1 path)
        string(REGEX MATCH "^[A-Za-z0-9_.+/-]*" path "${path}")
        message(FATAL_ERROR "${file} holds the absolute path ${path}, in the build machine's folder ${folder}")
      endif()
    endforeach()
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_.+-])${path_pattern}" paths "${text}")
    foreach(path IN LISTS paths)
      string(REGEX REPLACE "^[^/]" "" path "${path}")
      if("${path}/" MATCHES "${toolchain_folders}")
        continue()
      endif()
      string(REGEX MATCH "^/${name}+" root "${path}")
      list(FIND roots "${root}" known)
      if(NOT known EQUAL -1 OR IS_DIRECTORY "${root}")
        message(FATAL_ERROR "${file} holds the absolute path ${path}, not one of the toolchain's headers")
      endif()
    endforeach()
  endforeach()

  if(ARGV1 STREQUAL "DEBUG")
    wyst_pe_read(${file} STRINGS .debug_str .debug_line_str)
    set(found "")
    foreach(section IN ITEMS .debug_str .debug_line_str)
      if(DEFINED PE_STRINGS${section})
        list(APPEND found ${section})
        foreach(entry IN LISTS PE_STRINGS${section})
          string(REGEX REPLACE "^[^ ]+ " "" path "${entry}")
          if(path MATCHES "^${path_pattern}$" AND NOT "${path}/" MATCHES "${toolchain_folders}")
            message(FATAL_ERROR "${file} holds the absolute path ${path} in ${section}, not one of the toolchain's headers")
          endif()
        endforeach()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${file} has no .debug_str or .debug_line_str section; its sections: ${PE_SECTIONS}")
    endif()
  endif()
endfunction()
