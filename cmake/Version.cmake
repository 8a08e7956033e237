# The version, set once by project() at the top: a generated header gives it to
# the launcher's version record (resources/tirvo.rc) and to tirvo-pack --version;
# TIRVO_VERSION (major.minor.patch) to the manual page and the tests.
set(TIRVO_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tirvo_version.h.in ${CMAKE_BINARY_DIR}/generated/tirvo_version.h @ONLY)
add_library(tirvo_version INTERFACE)
target_include_directories(tirvo_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
