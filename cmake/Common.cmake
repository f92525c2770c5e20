# Project-wide compile settings and small helpers shared by every directory.

# GCC 12 reports moves of std::variant and std::optional through several
# inlined layers as "maybe uninitialized" at -O2 (false positives that come
# and go with inlining decisions), so that one diagnostic is left out.
set(OSTRAND_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND OSTRAND_WARNINGS -Wno-maybe-uninitialized)
endif()

# ostrand_defaults(<target>): warnings as errors and the project's include root.
function(ostrand_defaults target)
  target_compile_options(${target} PRIVATE ${OSTRAND_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# ostrand_library(<name> [DEPS ...]): a static library of every .cpp in the
# calling directory (so that several people can add files without touching the
# list), linked against DEPS.
function(ostrand_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Headers only so far: still a target that others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  ostrand_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# ostrand_test(<name> [THREADS] [DEPS ...]): one GoogleTest executable from
# every .cpp in the calling directory, registered with CTest test by test.
# THREADS marks tests of code that runs threads: they carry the CTest label
# "threads" and are built by the target ostrand_thread_tests, which is what
# the ThreadSanitizer run of CI builds and tests.
function(ostrand_test name)
  cmake_parse_arguments(ARG "THREADS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${sources})
  ostrand_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    OSTRAND_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OSTRAND_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Each test program's scratch files stay in its own build folder, so two
  # build trees testing at once never share a fixed name under /tmp.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/scratch)
  set(labels unit)
  if(ARG_THREADS)
    set(labels threads)
    if(NOT TARGET ostrand_thread_tests)
      add_custom_target(ostrand_thread_tests)
    endif()
    add_dependencies(ostrand_thread_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${labels} ENVIRONMENT "TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/scratch")
endfunction()

# ostrand_fuzz(<name> <source> [DEPS ...] [CORPUS dir]): with OSTRAND_FUZZ a
# libFuzzer target; otherwise a plain program that replays the seed corpus,
# registered as a test so that every seed and past finding is checked on each run.
function(ostrand_fuzz name source)
  cmake_parse_arguments(ARG "" "CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  ostrand_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(OSTRAND_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz.sh reads the list of fuzzers and their corpora from here.
    set_property(GLOBAL APPEND PROPERTY OSTRAND_FUZZERS "${name}|$<TARGET_FILE:${name}>|${ARG_CORPUS}")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(ARG_CORPUS)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${ARG_CORPUS})
    endif()
  endif()
endfunction()

include(GoogleTest)

# ostrand_add_subdirectories(): every direct subfolder that has a CMakeLists.txt.
macro(ostrand_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
