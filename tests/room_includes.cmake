# SPDX-License-Identifier: MIT
# Checks every include in the layer's rooms against the rooms each may
# include, as the build's include paths do, and also in the headers that no
# file of their own room compiles, and refuses paths that climb out of a
# folder ("../"), which the include paths cannot stop.
#   cmake -DSOURCE_DIR=automation/src "-DROOM_USES=heap:;strings:heap,text" -P room_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(rooms)
foreach(entry IN LISTS ROOM_USES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 room)
  list(LENGTH parts count)
  set(uses_${room})
  if(count GREATER 1)
    list(GET parts 1 uses)
    string(REPLACE "," ";" uses_${room} "${uses}")
  endif()
  list(APPEND rooms ${room})
endforeach()

set(faults)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT room IN_LIST rooms)
    list(APPEND faults "${file}: in no room the build knows")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
    if(path MATCHES "(^|/)\\.\\./")
      list(APPEND faults "${file}: \"${path}\" climbs out of its folder")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" other "${path}")
    if(other IN_LIST rooms AND NOT other STREQUAL room AND NOT other IN_LIST uses_${room})
      list(APPEND faults "${file}: \"${path}\" is of ${other}/, which ${room}/ may not include")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes across the rooms' layering:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, every include within its room's layering")
