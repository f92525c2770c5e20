# Fails when a source folder's README.md does not name one of its headers:
# every folder of the deliverables, the platform layers, the peers, the tools,
# the benchmarks and the fuzz targets that holds a header has a README.md,
# and each header appears in it as `Name.h` (its file table, or its text).
# A header added without a line that says what it is for is caught here.
# Run as: cmake -DSOURCE_DIR=<repo> -P ReadmeCheck.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "ReadmeCheck: SOURCE_DIR not given")
endif()

file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/Prj/*.h ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/plugin/*.h
  ${SOURCE_DIR}/launcher/*.h ${SOURCE_DIR}/peers/*.h ${SOURCE_DIR}/tools/*.h
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/fuzz/*.h)

set(missing "")
foreach(header ${headers})
  get_filename_component(folder ${header} DIRECTORY)
  get_filename_component(name ${header} NAME)
  set(readme ${SOURCE_DIR}/${folder}/README.md)
  if(NOT EXISTS ${readme})
    list(APPEND missing "${folder}/README.md missing (it would name ${name})")
    continue()
  endif()
  file(READ ${readme} text)
  string(FIND "${text}" "`${name}`" at)
  if(at EQUAL -1)
    list(APPEND missing "${folder}/README.md does not name `${name}`")
  endif()
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "Headers without a line in their folder's README:\n  ${lines}")
endif()
