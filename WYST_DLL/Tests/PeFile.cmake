# Reads what the checks need from a PE file with llvm-readobj (READOBJ), in
# one call, from its LLVM-style "Key: value" lines, which LLVM's own tests
# hold fixed across releases (objdump -p's text is not: binutils 2.44 writes
# its export table in another layout than 2.40).
#   wyst_pe_read(<file> [STRINGS <section>...])  fails unless <file> is a PE
#     file. Sets in the caller: PE_IMAGE_BASE, PE_STAMP, PE_SYMBOLS (count of
#     COFF symbols), PE_MAJOR_IMAGE, PE_MINOR_IMAGE, PE_MAJOR_OS, PE_MINOR_OS,
#     PE_MAJOR_SUBSYSTEM, PE_MINOR_SUBSYSTEM; PE_SECTIONS (their names);
#     PE_EXPORTS and PE_EXPORT_RVAS (each exported name, and its address
#     relative to the image base). Without STRINGS also PE_RESOURCE_TYPES
#     (the ids of the resource directory's types, 16: version),
#     PE_IMPORTED_DLLS (every DLL its import tables name, delay-loaded ones
#     included; sorted) and PE_IMPORTS (the functions imported by name). With
#     STRINGS, for a file of debug information (objcopy --only-keep-debug),
#     whose import and resource tables have no contents, instead, for each
#     <section> (.debug_str, .debug_line_str) the file has: PE_OFFSET<section>,
#     the file offset of its contents, and PE_STRINGS<section>, its
#     zero-terminated strings as "<offset in the section, hex> <text>". In
#     texts, a byte outside printable ASCII reads "." and any of []\; reads "?"
#     (CMake lists).
#   wyst_pe_imports_only_system(<file>)  after wyst_pe_read(<file>): fails
#     with one line that names each DLL it imports beyond KERNEL32.dll and
#     msvcrt.dll.

# Its callers' lists may hold empty elements (CMP0007); a script run with
# cmake -P has no policies set.
cmake_policy(VERSION 3.20)

function(wyst_pe_read file)
  if(NOT READOBJ)
    message(FATAL_ERROR "no llvm-readobj to read ${file} with: install llvm-N (N from scripts/llvm-version.sh; "
                        "scripts/install-cross-deps.sh installs it)")
  endif()
  set(dumped ${ARGN})
  list(REMOVE_ITEM dumped STRINGS)
  # GNU ld leaves the delay-import directory empty, so --coff-imports lists
  # no delay-loaded DLL; the delay-import libraries of MinGW's dlltool (-y)
  # put its name into .idata beside those of the import directory.
  set(read --coff-imports --coff-resources --string-dump=.idata)
  if(dumped)
    # A section the file lacks is a warning on stderr, not a failure.
    list(TRANSFORM dumped PREPEND --string-dump= OUTPUT_VARIABLE read)
  endif()
  execute_process(COMMAND ${READOBJ} --file-headers --sections --coff-exports ${read} ${file}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\nFormat: COFF-")
    message(FATAL_ERROR "${READOBJ} does not read ${file} as a PE file (status ${rc}):\n${err}")
  endif()

  foreach(field IN ITEMS IMAGE_BASE:ImageBase STAMP:TimeDateStamp SYMBOLS:SymbolCount
                         MAJOR_IMAGE:MajorImageVersion MINOR_IMAGE:MinorImageVersion
                         MAJOR_OS:MajorOperatingSystemVersion MINOR_OS:MinorOperatingSystemVersion
                         MAJOR_SUBSYSTEM:MajorSubsystemVersion MINOR_SUBSYSTEM:MinorSubsystemVersion)
    string(REPLACE ":" ";" field "${field}")
    list(GET field 0 name)
    list(GET field 1 key)
    # "ImageBase: 0x6B440000", "SymbolCount: 0", "TimeDateStamp: <date> (0x0)".
    if(NOT out MATCHES "\n  ${key}: ([^\n]*\\()?(0x[0-9A-Fa-f]+|[0-9]+)\\)?\n")
      message(FATAL_ERROR "no ${key} in ${READOBJ}'s headers of ${file}")
    endif()
    math(EXPR value "${CMAKE_MATCH_2}")
    set(PE_${name} ${value} PARENT_SCOPE)
  endforeach()

  string(REGEX REPLACE "[][;\\]" "?" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(block "")
  set(sections "")
  set(types "")
  set(exports "")
  set(rvas "")
  set(dlls "")
  set(imports "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z]+) [{?]$")
      set(block ${CMAKE_MATCH_1})
      set(name "")
      set(rva 0)
    elseif(line MATCHES "^String dump of section '(.*)':$")
      set(block strings)
      set(section ${CMAKE_MATCH_1})
      set(PE_STRINGS${section} "")
    elseif(line MATCHES "^[A-Z]")
      set(block "")
    elseif(block STREQUAL "Sections" AND line MATCHES "^    Name: ([^ ]+) \\(")
      set(section ${CMAKE_MATCH_1})
      list(APPEND sections ${section})
    elseif(block STREQUAL "Sections" AND line MATCHES "^    PointerToRawData: (0x[0-9A-F]+)$")
      math(EXPR PE_OFFSET${section} "${CMAKE_MATCH_1}")
    elseif(block STREQUAL "Resources" AND line MATCHES "^  Type: .*\\(ID ([0-9]+)\\)")
      list(APPEND types ${CMAKE_MATCH_1})
    elseif(block STREQUAL "Export" AND line MATCHES "^  (Name|RVA): (.+)$")
      if(CMAKE_MATCH_1 STREQUAL "Name")
        set(name "${CMAKE_MATCH_2}")
      else()
        math(EXPR rva "${CMAKE_MATCH_2}")
      endif()
    elseif(block STREQUAL "Export" AND line STREQUAL "}" AND NOT name STREQUAL "")
      list(APPEND exports "${name}")
      list(APPEND rvas ${rva})
    elseif(block MATCHES "Import$" AND line MATCHES "^  Name: (.+)$")
      list(APPEND dlls "${CMAKE_MATCH_1}")
    elseif(block MATCHES "Import$" AND line MATCHES "^ +Symbol: ([^ (][^ ]*) \\(")
      list(APPEND imports "${CMAKE_MATCH_1}")
    elseif(block STREQUAL "strings" AND section STREQUAL ".idata")
      if(line MATCHES "^\\? *[0-9a-f]+\\? (.+\\.[Dd][Ll][Ll])$")
        list(APPEND dlls "${CMAKE_MATCH_1}")
      endif()
    elseif(block STREQUAL "strings" AND line MATCHES "^\\? *([0-9a-f]+)\\? (.*)$")
      list(APPEND PE_STRINGS${section} "0x${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  # Sorted, so a line that names them reads the same with every binutils:
  # 2.40 puts a delay-loaded DLL's name last in .idata, 2.44 first.
  list(REMOVE_DUPLICATES dlls)
  list(SORT dlls CASE INSENSITIVE)
  foreach(section IN LISTS dumped)
    list(FIND sections ${section} found)
    if(NOT found EQUAL -1)
      set(PE_OFFSET${section} ${PE_OFFSET${section}} PARENT_SCOPE)
      set(PE_STRINGS${section} "${PE_STRINGS${section}}" PARENT_SCOPE)
    endif()
  endforeach()
  set(PE_SECTIONS "${sections}" PARENT_SCOPE)
  set(PE_RESOURCE_TYPES "${types}" PARENT_SCOPE)
  set(PE_EXPORTS "${exports}" PARENT_SCOPE)
  set(PE_EXPORT_RVAS "${rvas}" PARENT_SCOPE)
  set(PE_IMPORTED_DLLS "${dlls}" PARENT_SCOPE)
  set(PE_IMPORTS "${imports}" PARENT_SCOPE)
endfunction()

# The DLL has to load on a bare Windows (no MinGW runtime DLL there) and bring
# into a host no DLL beyond the two every Windows process has.
function(wyst_pe_imports_only_system file)
  set(others "")
  foreach(dll IN LISTS PE_IMPORTED_DLLS)
    string(TOLOWER "${dll}" name)
    if(NOT name MATCHES "^(kernel32|msvcrt)\\.dll$")
      list(APPEND others "${dll}")
    endif()
  endforeach()
  get_filename_component(name "${file}" NAME)
  if(others)
    list(JOIN others " and " others)
    # CMake prints a message that starts with a space as it is, unwrapped.
    message(FATAL_ERROR " ${name} imports ${others}, beyond KERNEL32.dll and msvcrt.dll")
  endif()
  list(JOIN PE_IMPORTED_DLLS ", " dlls)
  message(STATUS "${name} imports ${dlls}")
endfunction()
