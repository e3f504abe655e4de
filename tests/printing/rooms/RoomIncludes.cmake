# Checks that each printing room includes only itself and the rooms and
# folders below it (docs/architecture.md, "Printing rooms"), and that the
# ports' own header stays inside the ports.
#
#   cmake -DROOT=<folder holding printing/> -P RoomIncludes.cmake
#       fails listing every #include "..." a room may not use
#   cmake -DROOT=... -DEXPECTED_FILE=<file> -P RoomIncludes.cmake
#       fails unless exactly the file's lines ("<file>: <include>") are
#       found, in order (the check of the check)
cmake_minimum_required(VERSION 3.25)

# What each room may include: folders of src/, printing rooms by their path.
set(allowed_driver common printing/driver)
set(allowed_preview common printing/driver printing/preview)
set(allowed_run common data printing/driver printing/run)
set(allowed_report common printing/driver printing/run printing/report)
set(allowed_kitchen common data methods printing/driver printing/run printing/report printing/kitchen)
set(allowed_check common data methods printing/driver printing/run printing/report printing/check)
set(private_ports_header printing/driver/ports/PrinterPorts.h)

if(NOT IS_DIRECTORY "${ROOT}/printing")
  message(FATAL_ERROR "no printing folder in '${ROOT}'")
endif()

# The folder an include names: "printing/<room>" or its first component.
function(included_folder included out)
  if(included MATCHES "^printing/([^/]+)/")
    set(${out} "printing/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(included MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "(a file without a folder)" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/printing/*.h" "${ROOT}/printing/*.cpp")
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under '${ROOT}/printing'")
endif()

set(found "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "^printing/([^/]+)/")
    list(APPEND found "${file}: (outside every room)")
    continue()
  endif()
  set(room "${CMAKE_MATCH_1}")
  if(NOT DEFINED allowed_${room})
    list(APPEND found "${file}: (a room without rules)")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    included_folder("${included}" folder)
    if(NOT folder IN_LIST allowed_${room})
      list(APPEND found "${file}: ${included}")
    elseif(included STREQUAL private_ports_header AND NOT file MATCHES "^printing/driver/ports/")
      list(APPEND found "${file}: ${included}")
    endif()
  endforeach()
endforeach()

if(DEFINED EXPECTED_FILE)
  file(STRINGS "${EXPECTED_FILE}" expected)
  if(NOT found STREQUAL expected)
    list(JOIN found "\n  " found_text)
    list(JOIN expected "\n  " expected_text)
    message(FATAL_ERROR "found:\n  ${found_text}\nexpected:\n  ${expected_text}")
  endif()
  message(STATUS "${count} files, the expected includes found")
elseif(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "includes a room may not use:\n  ${text}")
else()
  message(STATUS "${count} files, every include allowed")
endif()
