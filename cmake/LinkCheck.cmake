# Fails the configuration when a target links, itself or through the
# libraries it links, a library of a folder it must not reach:
#   a library defined under tests/ is linked only by the tests;
#   a library defined under fixtures/ only by the tests, the benchmarks, the
#   fuzz targets and the other fixtures.
# tests/layers catches an include across these folders; a link needs no
# include (a fixture's header can include a test header that the library
# then brings along), so it is checked here, where the targets are known.
# Imported targets are the system's and are not checked.

# The folder of the source tree a target belongs to, for the rules below:
# "tests", "fixtures" or "other".
function(_ostrand_link_area target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
  if(relative MATCHES "^(tests|fixtures|bench|fuzz)(/|$)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} other PARENT_SCOPE)
  endif()
endfunction()

# Every target defined in dir and the folders below it.
function(_ostrand_link_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _ostrand_link_targets(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets target links directly, aliases resolved; what is not a target
# of this build (system libraries, flags, generator expressions other than
# $<LINK_ONLY:...>) is left out.
function(_ostrand_linked target out)
  set(items "")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(linked "")
  foreach(item ${items})
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "^::@" OR item MATCHES "\\$<" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      list(APPEND linked ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

function(ostrand_check_links)
  _ostrand_link_targets(${PROJECT_SOURCE_DIR} targets)
  set(violations "")
  foreach(target ${targets})
    _ostrand_link_area(${target} area)
    if(area STREQUAL "tests")
      continue()
    endif()
    # Every library reached from target, each with the chain that reaches it.
    set(queue ${target})
    set(chain_${target} ${target})
    set(seen ${target})
    while(queue)
      list(POP_FRONT queue current)
      _ostrand_linked(${current} linked)
      foreach(library ${linked})
        if(library IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${library})
        set(chain_${library} "${chain_${current}} -> ${library}")
        list(APPEND queue ${library})
        _ostrand_link_area(${library} library_area)
        if(library_area STREQUAL "tests"
           OR (library_area STREQUAL "fixtures" AND area STREQUAL "other"))
          get_target_property(dir ${library} SOURCE_DIR)
          file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
          list(APPEND violations "${chain_${library}} (${dir}/)")
        endif()
      endforeach()
    endwhile()
  endforeach()
  if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "links across a forbidden folder:\n  ${text}")
  endif()
endfunction()
