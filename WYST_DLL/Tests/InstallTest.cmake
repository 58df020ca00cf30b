# Installs the built library into a fresh prefix, checks the headers and the
# documentation there, then builds the consumer C program against it twice,
# through find_package and through pkg-config, and the README's dlopen host,
# and runs them all (the dlopen host with an rpath and with LD_LIBRARY_PATH).
# Arguments (-D): BUILD_DIR, WORK_DIR, CONSUMER_DIR, SOURCE_DIR, C_COMPILER,
# C_FLAGS, LINK_FLAGS, VERSION, SOVERSION.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/InstalledDocs.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Exactly the public headers, and the library under its SONAME.
file(GLOB headers RELATIVE ${prefix}/include/wyst ${prefix}/include/wyst/*)
list(SORT headers)
if(NOT headers STREQUAL "WystDll.h;WystTypes.h")
  message(FATAL_ERROR "installed headers: ${headers}")
endif()
# The header is the integrator's reference: the one of the source, whole.
foreach(header IN LISTS headers)
  file(SHA256 ${prefix}/include/wyst/${header} installed_hash)
  file(SHA256 ${SOURCE_DIR}/WYST_DLL/Includes/${header} source_hash)
  if(NOT installed_hash STREQUAL source_hash)
    message(FATAL_ERROR "installed ${header} differs from the source's")
  endif()
endforeach()
wyst_check_docs(${prefix} ${SOURCE_DIR})
file(GLOB_RECURSE libraries RELATIVE ${prefix} ${prefix}/*libWYST_DLL.so*)
list(SORT libraries)
set(libdir "")
foreach(library IN LISTS libraries)
  if(library MATCHES "^(.*)/libWYST_DLL\\.so\\.${SOVERSION}$")
    set(libdir ${prefix}/${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT libdir OR NOT EXISTS ${libdir}/libWYST_DLL.so.${VERSION} OR NOT EXISTS ${libdir}/libWYST_DLL.so)
  message(FATAL_ERROR "installed libraries: ${libraries}")
endif()
run(objdump -p ${libdir}/libWYST_DLL.so.${VERSION})
if(NOT output MATCHES "SONAME +libWYST_DLL\\.so\\.${SOVERSION}\n")
  message(FATAL_ERROR "no SONAME libWYST_DLL.so.${SOVERSION}:\n${output}")
endif()

separate_arguments(flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")

# 1. CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
if(NOT output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "find_package consumer printed '${output}', expected ${VERSION}")
endif()

# 2. pkg-config.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --modversion wyst)
if(NOT output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config version '${output}', expected ${VERSION}")
endif()
run(pkg-config --cflags --libs wyst)
separate_arguments(pkg_flags UNIX_COMMAND "${output}")
run(${C_COMPILER} -std=c99 ${flags} ${CONSUMER_DIR}/consumer.c ${pkg_flags} ${link_flags} -Wl,-rpath,${libdir}
    -o ${WORK_DIR}/pkg-config-consumer)
run(${WORK_DIR}/pkg-config-consumer)
if(NOT output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config consumer printed '${output}', expected ${VERSION}")
endif()
# 3. The README's host that loads the library at run time, as the installed
# README shows it: strict C99 without a warning, then run against the prefix.
file(READ ${prefix}/${WYST_INSTALLED_DOCDIR}/README.md readme)
string(FIND "${readme}" "**Loading the library.**" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the README has no paragraph **Loading the library.**")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
if(NOT readme MATCHES "```c\n([^`]*)```")
  message(FATAL_ERROR "the README's **Loading the library.** has no C example")
endif()
file(WRITE ${WORK_DIR}/readme_dlopen_host.c "${CMAKE_MATCH_1}")
# It finds a library under a prefix of its own the two ways the README's
# "Finding the installed library" gives a host: an rpath in the program, and
# LD_LIBRARY_PATH at run time.
run(${C_COMPILER} -std=c99 -Wpedantic -Wall -Wextra -Werror ${flags} -I${prefix}/include/wyst
    ${WORK_DIR}/readme_dlopen_host.c ${link_flags} -ldl -Wl,-rpath,${libdir} -o ${WORK_DIR}/readme-dlopen-host-rpath)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/readme-dlopen-host-rpath)
run(${C_COMPILER} -std=c99 -Wpedantic -Wall -Wextra -Werror ${flags} -I${prefix}/include/wyst
    ${WORK_DIR}/readme_dlopen_host.c ${link_flags} -ldl -o ${WORK_DIR}/readme-dlopen-host)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/readme-dlopen-host)

message(STATUS "installed ${VERSION} into ${prefix}; the consumers built and ran")
