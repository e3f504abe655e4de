# Checks that every source file includes only its own layer and the layers
# below it (docs/architecture.md): common < data < methods < printing <
# server < app, tools and bench above them all; inside printing each room
# uses only the rooms below it ("Printing rooms"), and the ports' own header
# stays inside the ports.
#
#   cmake -DROOT=<folder holding src/, tools/, bench/> -P LayerIncludes.cmake
#       fails listing every #include "..." a file may not use
#   cmake -DROOT=... -DEXPECTED_FILE=<file> -P LayerIncludes.cmake
#       fails unless exactly the file's lines ("<file>: <include>") are
#       found, in order (the check of the check)
#
# An include names a folder of src/ ("data/Query.h", a printing room as
# "printing/run/PrintContext.h"); a bare name ("RpcClient.h") is the file of
# that name in the including file's folder, else in tools/, else in bench/.
cmake_minimum_required(VERSION 3.25)

# What each layer may include: folders of src/, printing rooms by their path,
# tools/ and bench/.
set(printing_rooms printing/driver printing/preview printing/run printing/report printing/kitchen printing/check)
set(allowed_common common)
set(allowed_data common data)
set(allowed_methods common data methods)
set(allowed_printing/driver common printing/driver)
set(allowed_printing/preview common printing/driver printing/preview)
set(allowed_printing/run common data printing/driver printing/run)
set(allowed_printing/report common printing/driver printing/run printing/report)
set(allowed_printing/kitchen common data methods printing/driver printing/run printing/report printing/kitchen)
set(allowed_printing/check common data methods printing/driver printing/run printing/report printing/check)
set(allowed_server common data methods ${printing_rooms} server)
set(allowed_app common data methods ${printing_rooms} server app)
set(allowed_tools common data methods ${printing_rooms} server app tools)
# The load player starts a private CUPS daemon for its spooler station as
# the tests do, through the tests' own support (support/CupsDaemon.h).
set(allowed_bench common data methods ${printing_rooms} server app tools bench support)
set(private_ports_header printing/driver/ports/PrinterPorts.h)

if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "no src folder in '${ROOT}'")
endif()

# The layer a file of the tree belongs to, or a complaint in parentheses.
function(file_layer file out)
  if(file MATCHES "^src/printing/([^/]+)/")
    set(${out} "printing/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(file MATCHES "^src/printing/")
    set(${out} "(outside every room)" PARENT_SCOPE)
  elseif(file MATCHES "^src/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(file MATCHES "^(tools|bench)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "(outside every layer)" PARENT_SCOPE)
  endif()
endfunction()

# The layer an include of `file` names.
function(included_layer file included out)
  if(included MATCHES "^printing/([^/]+)/")
    set(${out} "printing/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(included MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    get_filename_component(folder "${file}" DIRECTORY)
    foreach(candidate "${folder}" tools bench)
      if(EXISTS "${ROOT}/${candidate}/${included}")
        file_layer("${candidate}/${included}" layer)
        set(${out} "${layer}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    set(${out} "(a file nowhere in the tree)" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}"
     "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp"
     "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp")
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under '${ROOT}'")
endif()

set(found "")
foreach(file IN LISTS files)
  file_layer("${file}" layer)
  if(layer MATCHES "^\\(")
    list(APPEND found "${file}: ${layer}")
    continue()
  endif()
  if(NOT DEFINED allowed_${layer})
    list(APPEND found "${file}: (a layer without rules)")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    included_layer("${file}" "${included}" target)
    if(NOT target IN_LIST allowed_${layer})
      list(APPEND found "${file}: ${included}")
    elseif(included STREQUAL private_ports_header AND NOT file MATCHES "^src/printing/driver/ports/")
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
  message(FATAL_ERROR "includes a layer may not use:\n  ${text}")
else()
  message(STATUS "${count} files, every include allowed")
endif()
