# Read by CTest before a run (see kto_add_test_suites in CMakeLists.txt): lists the test suites of one
# test binary and adds each suite as one CTest test, its cases run one after another in one process.
# The list is made again whenever the binary is newer than it, so a new suite needs no change here.
#
# Set by the including file (KTO_SUITES_CONFIG, its own path): KTO_SUITES_EXE, KTO_SUITES_DIR (working folder), KTO_SUITES_LIST (the
# cached list), KTO_SUITES_FILTER (a --gtest_filter pattern or empty), KTO_SUITES_CASE_TIMEOUT (seconds
# per case), KTO_SUITES_DISCOVERY_TIMEOUT, KTO_SUITES_ENVIRONMENT (a list of NAME=value).
if(NOT EXISTS "${KTO_SUITES_EXE}")
  get_filename_component(name "${KTO_SUITES_EXE}" NAME)
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
  return()
endif()

if(NOT EXISTS "${KTO_SUITES_LIST}" OR NOT "${KTO_SUITES_LIST}" IS_NEWER_THAN "${KTO_SUITES_EXE}"
   OR NOT "${KTO_SUITES_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
   OR NOT "${KTO_SUITES_LIST}" IS_NEWER_THAN "${KTO_SUITES_CONFIG}")
  set(filter)
  if(KTO_SUITES_FILTER)
    set(filter "--gtest_filter=${KTO_SUITES_FILTER}")
  endif()
  execute_process(COMMAND "${KTO_SUITES_EXE}" --gtest_list_tests ${filter}
    WORKING_DIRECTORY "${KTO_SUITES_DIR}" TIMEOUT ${KTO_SUITES_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${KTO_SUITES_EXE} failed (${result}):\n${output}\n${errors}")
  endif()
  # A suite's line is its name with a dot (and for a typed suite a comment); its cases follow, indented.
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  # The filter's negative patterns (after its "-") leave cases out of each suite's own run as well.
  set(left_out "")
  string(FIND "${KTO_SUITES_FILTER}" "-" dash)
  if(dash GREATER_EQUAL 0)
    string(SUBSTRING "${KTO_SUITES_FILTER}" ${dash} -1 left_out)
  endif()
  set(script "")
  set(suite "")
  set(cases 0)
  macro(kto_flush_suite)
    if(NOT suite STREQUAL "")
      math(EXPR timeout "${cases} * ${KTO_SUITES_CASE_TIMEOUT}")
      # Names of suites and filters hold only letters, digits and '_', '/', '.', '*', ':', '-', so they need no
      # quoting.
      string(APPEND script "add_test(${suite} \"${KTO_SUITES_EXE}\" --gtest_filter=${suite}.*${left_out}")
      if(suite MATCHES "(^|/)DISABLED_")
        # A helper the tests start themselves (as a child process), never a test of its own.
        string(APPEND script " --gtest_also_run_disabled_tests)\nset_tests_properties(${suite} PROPERTIES DISABLED TRUE)\n")
      else()
        string(APPEND script ")\n")
      endif()
      # The binary's main exits with 77 when every case it ran was skipped and none failed. The cost, the
      # suite's number of cases, has a run without timings of its own (a fresh clone's, as in CI) start
      # the long suites first, so none of them is left running alone at the end while the other cores idle.
      string(APPEND script "set_tests_properties(${suite} PROPERTIES WORKING_DIRECTORY \"${KTO_SUITES_DIR}\""
        " TIMEOUT ${timeout} SKIP_RETURN_CODE 77 COST ${cases}")
      if(KTO_SUITES_ENVIRONMENT)
        string(APPEND script " ENVIRONMENT \"${KTO_SUITES_ENVIRONMENT}\"")
      endif()
      string(APPEND script ")\n")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^  [^ ]")
      math(EXPR cases "${cases} + 1")
    elseif(line MATCHES "^([^ ]+)\\.( .*)?$")
      set(next "${CMAKE_MATCH_1}")
      kto_flush_suite()
      set(suite "${next}")
      set(cases 0)
    endif()
  endforeach()
  kto_flush_suite()
  file(WRITE "${KTO_SUITES_LIST}" "${script}")
endif()
include("${KTO_SUITES_LIST}")
