# One ctest test per GoogleTest suite of a test program: `ctest -R '^Suite$'` runs that
# suite, and a failure names the suite (GoogleTest's output inside names the test).
# A process per suite instead of per test: most of a small test's cost is starting the
# sanitized program, while the tests of one suite share their fixtures' shape anyway.
#
# The suites are listed when ctest runs (the program lists them), so adding a suite
# needs no new configure; the list is kept until the program is rebuilt.
function(velmora_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(cmake_command [==[${CMAKE_COMMAND}]==])
set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt]==])
set(suite_timeout ${arg_TIMEOUT})
set(working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/ListTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
