# The include rule of the source tree, checked on every test run:
#   - a floor includes only itself and the floors below it:
#       instrument < messages < link < sim < app < history < report < windows, tool
#   - the tool (cli) never includes the windows, nor the windows the tool;
#   - a window folder includes only itself and the shared window folder
#     (ui/common: shared pieces, the host interface the dialogs reach the
#     main window through, and the openers the main window opens them by).
#     The main window may include the start-up shell (ui/shell); the
#     program's main() includes the shell and the main window.
# Run as: cmake -DROOT=<source root> -P include_rule.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(order instrument messages link sim app history report)
# What each room may include, besides itself.
set(allowed_instrument "")
set(allowed_messages instrument)
set(allowed_link instrument messages)
set(allowed_sim instrument messages link)
set(allowed_app instrument messages link)
set(allowed_history instrument messages link app)
set(allowed_report instrument messages link app history)
set(allowed_ui instrument messages link sim app history report ui/common)
set(allowed_ui_main ui/shell)
set(allowed_ui_root ui/shell ui/main)
set(allowed_cli instrument messages link sim app history report)

function(room_of path out)
  file(RELATIVE_PATH rel "${ROOT}" "${path}")
  if(rel MATCHES "^src/ui/([a-z_]+)/")
    set(${out} "ui/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(rel MATCHES "^src/ui/")
    set(${out} "ui" PARENT_SCOPE)
  elseif(rel MATCHES "^src/([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(rel MATCHES "^(cli|sim)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files
  "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/cli/*.h" "${ROOT}/cli/*.cpp"
  "${ROOT}/sim/*.h" "${ROOT}/sim/*.cpp")
set(broken "")
foreach(file IN LISTS files)
  room_of("${file}" room)
  if(room STREQUAL "")
    continue()
  endif()
  if(room STREQUAL "ui/main")
    set(allowed ${allowed_ui} ${allowed_ui_main})
  elseif(room STREQUAL "ui")
    set(allowed ${allowed_ui} ${allowed_ui_root})
  elseif(room MATCHES "^ui/")
    set(allowed ${allowed_ui})
  else()
    set(allowed ${allowed_${room}})
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(target MATCHES "^ui/([a-z_]+)/")
      set(target_room "ui/${CMAKE_MATCH_1}")
    elseif(target MATCHES "^([a-z_]+)/")
      set(target_room "${CMAKE_MATCH_1}")
    else()
      continue() # same folder, or a generated header beside it
    endif()
    if(target_room STREQUAL room)
      continue()
    endif()
    list(FIND allowed "${target_room}" found)
    if(found EQUAL -1)
      file(RELATIVE_PATH rel "${ROOT}" "${file}")
      string(APPEND broken "  ${rel} (${room}) includes \"${target}\" (${target_room})\n")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "Includes against the floors:\n${broken}")
endif()
list(LENGTH files count)
message(STATUS "Include rule kept in ${count} files")
