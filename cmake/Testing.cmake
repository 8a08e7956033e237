# GoogleTest for both trees: the installed one natively, the Debian sources built
# with the toolchain for Windows.
if(TIRVO_WINDOWS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(tirvo_gtest INTERFACE)
  target_link_libraries(tirvo_gtest INTERFACE gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  add_library(tirvo_gtest INTERFACE)
  target_link_libraries(tirvo_gtest INTERFACE GTest::gtest GTest::gtest_main)

  # The sanitizer tree tests the host code under AddressSanitizer and UBSan, and
  # only it builds the fuzz targets, which add libFuzzer. The plain host tree is
  # the optimised build that ships.
  option(TIRVO_SANITIZE "Build the host code under AddressSanitizer and UBSan, with the fuzz targets" OFF)
  if(TIRVO_SANITIZE)
    set(TIRVO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${TIRVO_SANITIZE_FLAGS})
    add_link_options(${TIRVO_SANITIZE_FLAGS})
  endif()
endif()

# Every test has a time limit, after which CTest stops it and counts it failed: a
# fault that makes a test hang or thrash then shows as a failure within minutes
# instead of using up the CI run. A test's limit is a few times its usual time on
# CI's two cores, where it runs beside another test; one that states none gets
# TIRVO_TEST_TIMEOUT, which suits the many that take a few seconds.
set(TIRVO_TEST_TIMEOUT 60)

# Adds a test with its limit:
#   tirvo_test(NAME [TIMEOUT SECONDS] [COMMAND] COMMAND_LINE...)
function(tirvo_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "TIMEOUT" "")
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT ${TIRVO_TEST_TIMEOUT})
  endif()
  add_test(NAME ${name} COMMAND ${test_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${test_TIMEOUT})
  set_property(GLOBAL APPEND PROPERTY TIRVO_TIMED_TESTS ${name})
endfunction()

# Windows test runners that touch the one shared Wine prefix (known folders,
# registry, temp folder) must not run at the same time as one another. Arguments as
# for tirvo_test.
function(tirvo_wine_test name)
  tirvo_test(${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_prefix)
endfunction()

# Stops the configuration at a test that the folder or one below it added with
# add_test itself, which would have no limit.
function(tirvo_check_test_limits folder)
  get_property(timed GLOBAL PROPERTY TIRVO_TIMED_TESTS)
  get_directory_property(tests DIRECTORY ${folder} TESTS)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST timed)
      message(FATAL_ERROR "The test ${test} has no time limit: add it with tirvo_test or tirvo_wine_test "
                          "(cmake/Testing.cmake), with the TIMEOUT it needs")
    endif()
  endforeach()
  get_directory_property(folders DIRECTORY ${folder} SUBDIRECTORIES)
  foreach(below IN LISTS folders)
    tirvo_check_test_limits(${below})
  endforeach()
endfunction()
