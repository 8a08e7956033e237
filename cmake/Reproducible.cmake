# Two builds of one source give the same bytes, wherever the checkout lies and
# whenever it is built: release.sh's artefacts can then be checked against the
# published source by building them again.

# Source and build paths reach the objects through __FILE__ and debug
# information; both are written relative instead. (C and C++ only: the resource
# compiler takes no such option.)
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>)

if(TIRVO_WINDOWS)
  # ld writes the time of the link into the COFF header unless told not to; the
  # checksum it computes over the image is then the same from build to build.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# What ships is stripped at the link: no symbol table, whose file symbols would
# name the sources. The sanitizer tree keeps its symbols for its reports. A Linux
# program also loses .comment, where the compilers and the C library's start-up
# files leave their version strings: nothing reads them, and Debian's own
# binaries ship without them.
function(tirvo_shipped_program target)
  if(NOT TIRVO_SANITIZE)
    target_link_options(${target} PRIVATE -s)
    if(NOT TIRVO_WINDOWS)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}> VERBATIM)
    endif()
  endif()
endfunction()
