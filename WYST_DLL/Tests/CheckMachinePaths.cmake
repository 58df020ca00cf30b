# wyst_check_machine_paths(<file> [CODE]): fails if <file> holds an absolute
# path of the build machine. The only absolute paths allowed are those of the
# toolchain's own headers. A path is the machine's when it starts with the
# first folder of the tree, the build folder or the cross prefix (as given or
# as their real paths: /w/... on a machine whose tree lies in /w), or when its
# first folder exists here. In a file of debug information (not CODE) so is
# any path of two folders or more whose first folder's name starts with a
# letter and has two characters or more; machine code holds such runs
# ("/Ig8/Ig8/..."), and the binary data of debug information holds shorter
# ones and lone folders ("/Ig/").
# Reads SOURCE_DIR, BINARY_DIR and CROSS_PREFIX (may be empty).
function(wyst_check_machine_paths file)
  set(any_name TRUE)
  if(ARGV1 STREQUAL "CODE")
    set(any_name FALSE)
  endif()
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
      if(NOT known EQUAL -1 OR IS_DIRECTORY "${root}" OR (any_name AND path MATCHES "^/[A-Za-z]${name}+/${name}"))
        message(FATAL_ERROR "${file} holds the absolute path ${path}, not one of the toolchain's headers")
      endif()
    endforeach()
  endforeach()
endfunction()
