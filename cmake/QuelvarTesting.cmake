# quelvar_add_gtest(NAME name SOURCES file... [LIBS library...] [PROGRAMS program...] [SLOW])
#
# One GoogleTest suite: an executable of that name linked with the libraries and
# GoogleTest's main, whose tests ctest finds when it runs them (a suite that cannot start
# fails as a test rather than the build). Each program it runs as a child (quelvar-eval,
# quelvar-run) is built first and its path given to the code as QUELVAR_EVAL_PATH,
# QUELVAR_RUN_PATH. SLOW labels every test of the suite `slow`, left out of the quick
# loop (ctest -LE slow).
function(quelvar_add_gtest)
  cmake_parse_arguments(PARSE_ARGV 0 arg "SLOW" "NAME" "SOURCES;LIBS;PROGRAMS")
  if(NOT arg_NAME OR NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quelvar_add_gtest: NAME and SOURCES are needed; "
      "not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${arg_NAME} ${arg_SOURCES})
  target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBS} GTest::gtest_main)
  foreach(program ${arg_PROGRAMS})
    string(MAKE_C_IDENTIFIER "${program}_PATH" macro)
    string(TOUPPER "${macro}" macro)
    target_compile_definitions(${arg_NAME} PRIVATE "${macro}=\"$<TARGET_FILE:${program}>\"")
    add_dependencies(${arg_NAME} ${program})
  endforeach()
  set(labels)
  if(arg_SLOW)
    set(labels PROPERTIES LABELS slow)
  endif()
  gtest_discover_tests(${arg_NAME} DISCOVERY_MODE PRE_TEST ${labels})
endfunction()
