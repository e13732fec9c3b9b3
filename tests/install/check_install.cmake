# Installs the build into a scratch DESTDIR with the prefix /usr and checks
# that every file a desktop, udev and man find is in place, that nothing lands
# outside the prefix, and that the installed tool runs.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -P check_install.cmake
foreach(var BUILD_DIR SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(ENV{DESTDIR} ${SCRATCH}/root)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(root ${SCRATCH}/root)
# The one list of installed files, shared with the package check.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/installed_files.txt expected REGEX "^[^#]")
if(NOT expected)
  message(FATAL_ERROR "no installed files listed in installed_files.txt")
endif()
foreach(f ${expected})
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
foreach(program kq7300-setup kq7300-cli kq7300-sim)
  execute_process(COMMAND test -x ${root}/usr/bin/${program} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "not executable: usr/bin/${program}")
  endif()
endforeach()

# Nothing outside the prefix, nothing unexpected inside it.
file(GLOB_RECURSE installed RELATIVE ${root} ${root}/*)
foreach(f ${installed})
  list(FIND expected ${f} found)
  if(found EQUAL -1)
    message(FATAL_ERROR "unexpected file installed: ${f}")
  endif()
endforeach()

# The desktop entry starts the installed program by name and names the icon.
file(READ ${root}/usr/share/applications/kq7300-setup.desktop desktop)
foreach(line "Exec=kq7300-setup" "Icon=kq7300-setup" "Type=Application")
  string(FIND "${desktop}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()

# The udev rule: the converter, the dialout group and the stable name.
file(READ ${root}/usr/lib/udev/rules.d/60-kq7300.rules rule)
foreach(part [[ATTRS{idVendor}=="10c4"]] [[ATTRS{idProduct}=="ea60"]]
        [[GROUP="dialout"]] [[MODE="0660"]] [[SYMLINK+="kq7300-%n"]])
  string(FIND "${rule}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "udev rule lacks ${part}")
  endif()
endforeach()

# The manual of the tool names every exit code.
execute_process(COMMAND gzip -dc ${root}/usr/share/man/man1/kq7300-cli.1.gz OUTPUT_VARIABLE page)
foreach(code 0 1 2 3 4)
  string(REGEX MATCH "\\.TP\n\\.B ${code}\n" hit "${page}")
  if(NOT hit)
    message(FATAL_ERROR "kq7300-cli(1) lacks exit code ${code}")
  endif()
endforeach()

# The installed tool runs from its new place.
execute_process(COMMAND ${root}/usr/bin/kq7300-cli --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE help)
string(FIND "${help}" "Usage: kq7300-cli" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "installed kq7300-cli --help failed (${rc}):\n${help}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
