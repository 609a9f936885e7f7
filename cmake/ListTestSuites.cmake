# Run by ctest (through a program's `<target>_suites.cmake`): adds one test per suite of
# `program`, listing them again only when the program is newer than the last list.
get_filename_component(program_name "${program}" NAME)
if(NOT EXISTS "${program}")
  add_test("${program_name}_NOT_BUILT" "${program}")
  return()
endif()
if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}")
  execute_process(
    COMMAND "${cmake_command}" -E env QT_QPA_PLATFORM=offscreen "${program}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status
    TIMEOUT 120)
  if(NOT status EQUAL 0)
    add_test("${program_name}_CANNOT_LIST" "${program}" --gtest_list_tests)
    return()
  endif()
  set(suites "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite line starts in the first column and ends with "." (then a comment for
    # typed or parameterised suites); test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${list_file}" "${suites}")
endif()
file(READ "${list_file}" suites)
foreach(suite IN LISTS suites)
  add_test("${suite}" "${program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}" PROPERTIES WORKING_DIRECTORY "${working_dir}" TIMEOUT ${suite_timeout})
endforeach()
