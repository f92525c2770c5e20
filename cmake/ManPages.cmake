# Manual pages, made from each program's own --help and --version texts by
# help2man, so that a page says what the program says. Each page is
# compressed as Debian keeps them and installed into share/man/man1.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(OSTRAND_HELP2MAN help2man REQUIRED)
find_program(OSTRAND_GZIP gzip REQUIRED)
set(OSTRAND_MAN_DIR ${PROJECT_BINARY_DIR}/man)
add_custom_target(man_pages ALL)

# ostrand_man_page(<target> <page name> <one-line description>)
function(ostrand_man_page target page description)
  set(page_file ${OSTRAND_MAN_DIR}/${page}.1)
  add_custom_command(
    OUTPUT ${page_file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRAND_MAN_DIR}
    COMMAND ${OSTRAND_HELP2MAN} --no-info --section=1 --name=${description} --output=${page_file}
            $<TARGET_FILE:${target}>
    COMMAND ${OSTRAND_GZIP} -9nf ${page_file}
    DEPENDS ${target}
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  add_custom_target(man_${page} DEPENDS ${page_file}.gz)
  add_dependencies(man_pages man_${page})
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
