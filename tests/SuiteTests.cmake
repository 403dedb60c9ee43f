# Writes the CTest entries of one test executable's headless tests, after each link (tests/CMakeLists.txt):
# one entry a suite, whose process runs the suite's tests one after the other, and one a test for the suites
# named in PER_TEST_SUITES. Run as `cmake -P` with
#   TEST_EXECUTABLE   the test program
#   TEST_FILTER       GoogleTest's filter of the tests to list (the OpenGL ones are registered apart)
#   TEST_LABEL        each entry's CTest label
#   TEST_ENVIRONMENT  a variable each entry's process gets, NAME=value
#   TEST_WORKING_DIR  each entry's working folder
#   PER_TEST_SUITES   suite names, separated by commas
#   CTEST_FILE        the file written, which CTest includes
# A test's name is GoogleTest's, as CTest showed it when each test was an entry: "Suite.name", or
# "Instance/Suite.name/case" in a parameterised suite; a suite's entry is the suite's name.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" PER_TEST_SUITES "${PER_TEST_SUITES}")

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_filter=${TEST_FILTER}"
    WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT 60
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}${listing_errors}")
endif()

# Each property's value as one bracket argument, so that no value is split at its semicolons or spaces.
set(properties "LABELS [==[${TEST_LABEL}]==] WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]")
if(TEST_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
endif()

set(entries "")
# Adds one entry that runs the tests matching filter.
macro(add_entry name filter)
    string(APPEND entries "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND entries "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endmacro()

# The listing names each suite on a line of its own ("Suite." or "Instance/Suite.", perhaps followed by a
# comment with its type) and each of its tests below it, indented ("  name" or "  name/case", perhaps
# followed by a comment with its parameter). Tests whose name begins with "DISABLED_" never run.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(per_test OFF)
foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^  ([^ ]+)$")
        set(test "${CMAKE_MATCH_1}")
        if(per_test AND NOT test MATCHES "^DISABLED_")
            add_entry("${suite}.${test}" "${suite}.${test}")
        endif()
    elseif(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        string(REGEX REPLACE ".*/" "" suite_name "${suite}")
        if(suite_name IN_LIST PER_TEST_SUITES)
            set(per_test ON)
        else()
            set(per_test OFF)
            add_entry("${suite}" "${suite}.*")
        endif()
    endif()
endforeach()

file(WRITE "${CTEST_FILE}" "${entries}")
