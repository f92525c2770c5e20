# peer_bundle(<Name> IDENTIFIER <id> SIGNATURE <code> SOURCES ... [DEPS ...]):
# an application bundle <Name>.app in the build's apps folder, with its
# Info.plist and its executable in Contents/MacOS, so the Process Manager can
# read its signature the way it reads any application's.
set(OSTRAND_APPS_DIR ${PROJECT_BINARY_DIR}/apps CACHE INTERNAL "Where the application bundles are built")

function(peer_bundle name)
  cmake_parse_arguments(ARG "" "IDENTIFIER;SIGNATURE;TARGET" "SOURCES;DEPS" ${ARGN})
  set(target ${ARG_TARGET})
  if(NOT target)
    set(target peer_${name})
  endif()
  set(contents ${OSTRAND_APPS_DIR}/${name}.app/Contents)
  add_executable(${target} ${ARG_SOURCES})
  ostrand_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS)
  set(BUNDLE_NAME ${name})
  set(BUNDLE_IDENTIFIER ${ARG_IDENTIFIER})
  set(BUNDLE_SIGNATURE ${ARG_SIGNATURE})
  configure_file(${PROJECT_SOURCE_DIR}/peers/common/Info.plist.in ${contents}/Info.plist @ONLY)
endfunction()
