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

# Windows test runners that touch the one shared Wine prefix (known folders,
# registry, temp folder) must not run at the same time as one another.
function(tirvo_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_prefix)
endfunction()
