# What `cmake --install` puts in place beside the programs' own install rules: the manual
# pages, the desktop metadata, the licence and the changelog. Included by the top-level
# CMakeLists after every part, so it sees every program target.
#
# `quelvar_installable` builds everything installed; tools/run.sh builds it, so an install
# after either quick-start command finds every file.

set(QUELVAR_PACKAGING_DIR ${QUELVAR_ROOT}/packaging)
set(QUELVAR_MAN_DIR ${QUELVAR_ROOT}/docs/man)

# Each program, and the one-line description its manual page gives it.
set(QUELVAR_PROGRAMS quelvar quelvar-eval quelvar-run)
set(QUELVAR_SUMMARY_quelvar "calculator window for CNC custom-macro expressions")
set(QUELVAR_SUMMARY_quelvar-eval "evaluate CNC custom-macro expressions from the command line")
set(QUELVAR_SUMMARY_quelvar-run "run CNC custom-macro programs")

add_custom_target(quelvar_installable)

find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(NOT HELP2MAN OR NOT GZIP)
  message(WARNING "help2man or gzip is missing: the manual pages are not built or installed")
endif()

# The manual page of `program`, made at build time by help2man from the program's --help and
# --version and from docs/man/<program>.h2m where it exists, so every option in --help is
# in the page. Installed gzipped, as man-db and Debian expect.
function(quelvar_add_man_page program)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(include_file ${QUELVAR_MAN_DIR}/${program}.h2m)
  set(options "--name=${QUELVAR_SUMMARY_${program}}")
  set(depends ${program})
  if(EXISTS ${include_file})
    list(APPEND options --include=${include_file})
    list(APPEND depends ${include_file})
    # A [NAME] of its own also fixes the page's program name, which help2man otherwise
    # takes from --version ("Quelvar 4.0" for the window).
    file(STRINGS ${include_file} own_name REGEX "^\\[NAME\\]$")
    if(own_name)
      set(options --include=${include_file})
    endif()
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # Gone first, so a help2man run that writes no page fails the gzip below.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${page}
    COMMAND ${HELP2MAN} --no-info --section=1 ${options} --output=${page}
      $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9 --no-name --force --keep ${page}
    DEPENDS ${depends}
    COMMENT "Manual page ${program}(1)"
    VERBATIM)
  add_custom_target(${program}_man ALL DEPENDS ${page}.gz)
  add_dependencies(quelvar_installable ${program}_man)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

foreach(program IN LISTS QUELVAR_PROGRAMS)
  if(TARGET ${program})
    add_dependencies(quelvar_installable ${program})
    if(HELP2MAN AND GZIP)
      quelvar_add_man_page(${program})
    endif()
  endif()
endforeach()

set(QUELVAR_METAINFO ${QUELVAR_PACKAGING_DIR}/io.github.quelvar.quelvar.metainfo.xml)
set(QUELVAR_DESKTOP_FILE ${QUELVAR_ROOT}/ui/quelvar.desktop)
if(TARGET quelvar)
  install(FILES ${QUELVAR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Debian's place for the licence and the changelog (/usr/share/doc/quelvar): named after the
# package, which is lower case, unlike CMAKE_INSTALL_DOCDIR.
set(QUELVAR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quelvar)
set(QUELVAR_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
if(GZIP)
  add_custom_command(OUTPUT ${QUELVAR_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E copy ${QUELVAR_PACKAGING_DIR}/changelog
      ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND ${GZIP} -9 --no-name --force ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${QUELVAR_PACKAGING_DIR}/changelog
    VERBATIM)
  add_custom_target(quelvar_changelog ALL DEPENDS ${QUELVAR_CHANGELOG_GZ})
  add_dependencies(quelvar_installable quelvar_changelog)
  install(FILES ${QUELVAR_CHANGELOG_GZ} DESTINATION ${QUELVAR_DOC_DIR})
endif()
install(FILES ${QUELVAR_PACKAGING_DIR}/copyright DESTINATION ${QUELVAR_DOC_DIR})
# The runner's guide, whose tables of modal groups and system variables the manual page
# points to rather than copies.
install(FILES ${QUELVAR_ROOT}/docs/quelvar-run.md DESTINATION ${QUELVAR_DOC_DIR})
