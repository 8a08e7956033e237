# Run by tirvo_bind_late (LateImports.cmake) in script mode:
#   cmake -DNM= -DDLLTOOL= -DDLL=name -DIMPORT_LIBRARY=lib<name>.a -DFOLDER= -P this
# Writes FOLDER/<name>.def of the import library's exports, then the delay-import
# library FOLDER/lib<name>.a. An import library holds __imp_<name> for every export and a
# code thunk <name> for functions only, so a name without a thunk is data.
cmake_minimum_required(VERSION 3.20)
execute_process(
  COMMAND ${NM} -g --defined-only ${IMPORT_LIBRARY}
  OUTPUT_VARIABLE symbols
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(imports)
set(thunks)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ I __imp_(.+)$")
    list(APPEND imports ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[0-9a-f]+ T (.+)$")
    list(APPEND thunks ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES imports)
if(NOT imports)
  message(FATAL_ERROR "${IMPORT_LIBRARY} names no export")
endif()
set(definitions "LIBRARY ${DLL}.dll\nEXPORTS\n")
foreach(name IN LISTS imports)
  if(name IN_LIST thunks)
    string(APPEND definitions "  ${name}\n")
  else()
    string(APPEND definitions "  ${name} DATA\n")
  endif()
endforeach()
file(WRITE ${FOLDER}/${DLL}.def "${definitions}")
# Relative names, run in FOLDER: dlltool names its symbols after the output's path,
# and the program's table names them.
execute_process(
  COMMAND ${DLLTOOL} --input-def ${DLL}.def --dllname ${DLL}.dll --output-delaylib lib${DLL}.a
  WORKING_DIRECTORY ${FOLDER}
  COMMAND_ERROR_IS_FATAL ANY)
