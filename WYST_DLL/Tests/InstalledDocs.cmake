# The documentation an install carries, the same on Linux and in the Windows
# tree: the README and, where the source has one, the maintainers' docs/
# folder, both under share/doc/WYST, so that the README's links into docs/
# hold in the install too.
set(WYST_INSTALLED_DOCDIR share/doc/WYST)

# wyst_expected_docs(<variable> <source dir>): their paths below the prefix.
function(wyst_expected_docs variable source_dir)
  set(paths ${WYST_INSTALLED_DOCDIR}/README.md)
  if(IS_DIRECTORY ${source_dir}/docs)
    file(GLOB_RECURSE docs RELATIVE ${source_dir} ${source_dir}/docs/*)
    list(TRANSFORM docs PREPEND ${WYST_INSTALLED_DOCDIR}/)
    list(APPEND paths ${docs})
  endif()
  list(SORT paths)
  set(${variable} ${paths} PARENT_SCOPE)
endfunction()

# wyst_check_docs(<prefix> <source dir>): fails unless the prefix holds
# exactly those files under the doc folder, each as the source has it.
function(wyst_check_docs prefix source_dir)
  wyst_expected_docs(expected ${source_dir})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/${WYST_INSTALLED_DOCDIR}/*)
  list(SORT installed)
  if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed documentation:\n  ${installed}\nexpected:\n  ${expected}")
  endif()
  foreach(path IN LISTS expected)
    string(REGEX REPLACE "^${WYST_INSTALLED_DOCDIR}/" "" source_path "${path}")
    file(SHA256 ${prefix}/${path} installed_hash)
    file(SHA256 ${source_dir}/${source_path} source_hash)
    if(NOT installed_hash STREQUAL source_hash)
      message(FATAL_ERROR "${prefix}/${path} differs from ${source_dir}/${source_path}")
    endif()
  endforeach()
endfunction()
