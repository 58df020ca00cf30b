# wyst_declared_functions(<header> <var>): the functions the public header
# declares, in its order: the name before the first parenthesis of each
# WYST_API line. Fails where there is none.
function(wyst_declared_functions header var)
  file(STRINGS ${header} declarations REGEX "^WYST_API ")
  set(declared "")
  foreach(declaration IN LISTS declarations)
    if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
      list(APPEND declared "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT declared)
    message(FATAL_ERROR "no WYST_API declarations found in ${header}")
  endif()
  set(${var} "${declared}" PARENT_SCOPE)
endfunction()
