# Formats the built manual page of vitrel-image with man -l, as a user reads it, and fails on
# any warning of the formatter or a command the formatted page does not show.
#   cmake -DMAN=/usr/bin/man -DPAGE=.../vitrel-image.1 -DCOMMANDS="info;convert;..." -P ...
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MAN_KEEP_FORMATTING} "")
execute_process(COMMAND ${MAN} --warnings -l ${PAGE}
  OUTPUT_VARIABLE shown ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} ended with ${status}:\n${warnings}")
endif()
# Bold text comes back with overstrikes when man writes to a pipe; take them out.
string(REGEX REPLACE ".\b" "" shown "${shown}")
foreach(command ${COMMANDS})
  if(NOT shown MATCHES "\n       vitrel-image ${command} ")
    message(FATAL_ERROR "the formatted page shows no synopsis of ${command}:\n${shown}")
  endif()
  if(NOT shown MATCHES "\n       ${command}[ \n]")
    message(FATAL_ERROR "the formatted page has no entry for ${command}:\n${shown}")
  endif()
endforeach()
