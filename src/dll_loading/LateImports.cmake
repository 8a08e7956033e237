# Late binding of system DLLs: a program's imports of the named DLLs become delay
# imports, which the program binds itself (BindLateImports, late_imports.h)
# once it has narrowed the DLL search to System32. The Windows loader binds ordinary
# imports before the program's first instruction, searching the program's own folder
# first, so a DLL planted there under a system name would run inside the program.
#
# For each DLL, the mingw import library's exports become a .def file and dlltool
# makes a delay-import library of them under the import library's own name
# (lib<dll>.a). The program's link searches the folder of those libraries first, so
# every -l<dll> of its link, whichever library asked for it, gets the delay-import
# form, and the libraries themselves are linked as they are everywhere else. ld
# leaves the image's delay-import directory empty, so the program also gets a table
# of the DLLs' delay-import descriptors, TIRVO_LATE_IMPORTS, in the order given.

function(tirvo_bind_late target)
  # Called from other folders: the script is found beside this file, not the caller.
  set(TIRVO_LATE_IMPORTS_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_late_import_library.cmake)
  set(folder ${CMAKE_BINARY_DIR}/late-imports)
  set(libraries)
  set(declarations)
  set(entries)
  foreach(dll IN LISTS ARGN)
    set(output ${folder}/lib${dll}.a)
    # Made once for the whole tree, whichever program asks first.
    if(NOT TARGET tirvo_late_import_${dll})
      find_library(TIRVO_IMPORT_LIBRARY_${dll} NAMES lib${dll}.a REQUIRED)
      add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DDLL=${dll}
                -DIMPORT_LIBRARY=${TIRVO_IMPORT_LIBRARY_${dll}} -DFOLDER=${folder}
                -P ${TIRVO_LATE_IMPORTS_SCRIPT}
        DEPENDS ${TIRVO_IMPORT_LIBRARY_${dll}} ${TIRVO_LATE_IMPORTS_SCRIPT}
        COMMENT "Delay-import library for ${dll}.dll")
      add_custom_target(tirvo_late_import_${dll} DEPENDS ${output})
    endif()
    add_dependencies(${target} tirvo_late_import_${dll})
    list(APPEND libraries ${output})
    # dlltool names the descriptor after the library it writes.
    string(APPEND declarations "extern \"C\" const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_lib${dll}_a;\n")
    string(APPEND entries "    &__DELAY_IMPORT_DESCRIPTOR_lib${dll}_a,\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${target}_late_imports.cpp)
  file(GENERATE OUTPUT ${table} CONTENT
"// Made by tirvo_bind_late (src/dll_loading/LateImports.cmake).
#include <windows.h>
#include <delayimp.h>

${declarations}
extern \"C\" const ImgDelayDescr* const TIRVO_LATE_IMPORTS[] = {
${entries}    nullptr};
")
  target_sources(${target} PRIVATE ${table})
  # Named relative to the folder the link runs in: ld orders import sections of one
  # name by their library's path, and an absolute path would put ours before or
  # after the system's depending on where the tree lies, so that two builds of one
  # source would differ.
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(link_folder ${CMAKE_BINARY_DIR})
  else()
    set(link_folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH relative ${link_folder} ${folder})
  target_link_options(${target} PRIVATE -L${relative})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
endfunction()
