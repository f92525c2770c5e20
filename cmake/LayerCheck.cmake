# Fails when a source file includes across a layer it must not reach:
#   platform/ never includes the deliverables, the peers or the tools;
#   the install engine, the progress model, the installer's services and
#   the install records (the library ostrand_engine) never include the
#   Controller, the registration or the windows (Prj/Controller, Prj/ui,
#   Prj/registration, platform/ui): they reach the main thread only through
#   the run's session and RunWindows; component mode (Prj/component) is
#   part of that library and keeps the same rule;
#   the records never include the engine's run (Prj/engine/InstallRun.h);
#   the three deliverables (Prj/, plugin/, launcher/) never include one
#   another;
#   a test folder includes only its own files and tests/support/; a test
#   folder is the one of the source folder it tests, its subfolders
#   included: tests/<layer>/<folder>/ for the folders of platform/, Prj/
#   and peers/, tests/<folder>/ otherwise (tests/plugin/, tests/tools/,
#   tests/cli/);
#   bench/, fuzz/ and fixtures/ (the fixtures shared by the tests and the
#   benchmarks) include no test folder (cmake/LinkCheck.cmake checks their
#   links);
#   no include climbs with "../";
#   Qt headers appear only in platform/ui/qt and in tests.
# Run as: cmake -DSOURCE_DIR=<repo> -P LayerCheck.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "LayerCheck: SOURCE_DIR not given")
endif()

set(rules
  "platform/ \"(Prj|plugin|launcher|peers|tools)/"
  "Prj/engine/ \"(Prj/Controller|Prj/ui|Prj/registration|platform/ui)/"
  "Prj/progress/ \"(Prj/Controller|Prj/ui|Prj/registration|platform/ui)/"
  "Prj/services/ \"(Prj/Controller|Prj/ui|Prj/registration|platform/ui)/"
  "Prj/records/ \"(Prj/Controller|Prj/ui|Prj/registration|platform/ui)/"
  "Prj/component/ \"(Prj/Controller|Prj/ui|Prj/registration|platform/ui)/"
  "Prj/records/ \"Prj/engine/InstallRun\\.h\""
  "Prj/ \"(plugin|launcher)/"
  "plugin/ \"(Prj|launcher)/"
  "launcher/ \"(Prj|plugin)/"
  "bench/ \"tests/"
  "fuzz/ \"tests/"
  "fixtures/ \"tests/")
set(climb_include "^[ \t]*#[ \t]*include[ \t]*[\"<](.*/)?\\.\\./")
# The test folder a path lies in: the layers' folders are one level deeper.
set(test_folder "tests/((Prj|platform|peers)/)?[^/]+/")
set(qt_include "<Qt?[A-Z][A-Za-z]*(/|>)")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.c
  ${SOURCE_DIR}/Prj/*.h ${SOURCE_DIR}/Prj/*.cpp
  ${SOURCE_DIR}/plugin/*.h ${SOURCE_DIR}/plugin/*.cpp
  ${SOURCE_DIR}/launcher/*.h ${SOURCE_DIR}/launcher/*.cpp
  ${SOURCE_DIR}/peers/*.h ${SOURCE_DIR}/peers/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cpp
  ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cpp
  ${SOURCE_DIR}/fixtures/*.h ${SOURCE_DIR}/fixtures/*.cpp
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)

set(violations "")
foreach(file ${files})
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    foreach(rule ${rules})
      string(FIND "${rule}" " " space)
      string(SUBSTRING "${rule}" 0 ${space} folder)
      math(EXPR space "${space} + 1")
      string(SUBSTRING "${rule}" ${space} -1 pattern)
      string(FIND "${file}" "${folder}" at)
      if(at EQUAL 0 AND line MATCHES "${pattern}")
        list(APPEND violations "${file}: ${line}")
      endif()
    endforeach()
    if(line MATCHES "${climb_include}")
      list(APPEND violations "${file}: ${line} (an include that climbs with ../)")
    endif()
    # A test folder's own files and tests/support/, nothing of another
    # test folder.
    if(file MATCHES "^${test_folder}" AND line MATCHES "\"${test_folder}")
      string(REGEX MATCH "^${test_folder}" own "${file}")
      string(REGEX MATCH "\"${test_folder}" included "${line}")
      string(SUBSTRING "${included}" 1 -1 included)
      if(NOT included STREQUAL own AND NOT included STREQUAL "tests/support/")
        list(APPEND violations "${file}: ${line} (another test folder)")
      endif()
    endif()
    string(FIND "${file}" "platform/ui/qt/" in_qt)
    string(FIND "${file}" "tests/" in_tests)
    if(NOT in_qt EQUAL 0 AND NOT in_tests EQUAL 0 AND line MATCHES "${qt_include}")
      list(APPEND violations "${file}: ${line} (Qt outside platform/ui/qt)")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes across a forbidden layer:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "layers kept in ${count} files")
