# leafwick_copy(<target> OUTPUT <dir/Name.app>
#               [VERSION <v>] [REGION <lang>] [NO_DOCUMENT_KEYS]
#               [DOCUMENTS [<lang>=]<file> ...] [STRINGS [<lang>=]<file> ...]
#               [SET <lang>:<key>=<text> ...])
#
# Makes a Leafwick read-me launcher copy at build time (tools/readme-launcher),
# remade whenever the program, the tool or one of the given files changes.
# Any directory may include this file; the targets it names are resolved when
# the build is generated.
include_guard(GLOBAL)

function(leafwick_copy target)
  cmake_parse_arguments(ARG "NO_DOCUMENT_KEYS" "OUTPUT;VERSION;REGION" "DOCUMENTS;STRINGS;SET" ${ARGN})
  if(NOT ARG_OUTPUT)
    message(FATAL_ERROR "leafwick_copy(${target}): OUTPUT is required")
  endif()
  set(args --executable $<TARGET_FILE:Leafwick> --output ${ARG_OUTPUT})
  set(inputs)
  if(DEFINED ARG_VERSION)
    list(APPEND args --version ${ARG_VERSION})
  endif()
  if(ARG_REGION)
    list(APPEND args --region ${ARG_REGION})
  endif()
  if(ARG_NO_DOCUMENT_KEYS)
    list(APPEND args --no-document-keys)
  endif()
  set(option_DOCUMENTS document)
  set(option_STRINGS strings)
  foreach(kind DOCUMENTS STRINGS)
    set(option ${option_${kind}})
    foreach(entry ${ARG_${kind}})
      list(APPEND args --${option} ${entry})
      string(REGEX REPLACE "^[A-Za-z0-9_-]+=" "" file ${entry})
      list(APPEND inputs ${file})
    endforeach()
  endforeach()
  foreach(entry ${ARG_SET})
    list(APPEND args --set ${entry})
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}/Contents/Info.plist
    COMMAND readme-launcher ${args}
    DEPENDS readme-launcher Leafwick ${inputs}
    COMMENT "Making the launcher copy ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT}/Contents/Info.plist)
endfunction()
