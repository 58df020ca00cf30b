# Writes the .def the DLL ships with: the linker's list of exports with the
# DLL's name first. The linker writes no LIBRARY line, and import libraries
# made from a .def without one name no DLL (lib /def and llvm-dlltool refuse
# it, MinGW's dlltool names "(null)"). Arguments (-D): EXPORTS (the linker's
# .def), NAME (the DLL's file name), DEF (the .def to write).
file(READ "${EXPORTS}" exports)
if(NOT exports MATCHES "^EXPORTS\n")
  message(FATAL_ERROR "${EXPORTS} does not start with EXPORTS:\n${exports}")
endif()
file(WRITE "${DEF}" "LIBRARY ${NAME}\n${exports}")
