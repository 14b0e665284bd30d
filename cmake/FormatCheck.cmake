# SPDX-License-Identifier: MIT
# Checks the sources against .clang-format without changing them
# (automation_format_check), or reformats them (automation_format).
find_program(CLANG_FORMAT_EXECUTABLE NAMES clang-format clang-format-14)
if(NOT CLANG_FORMAT_EXECUTABLE)
  return()
endif()
set(format_globs)
foreach(folder app automation report tests fuzz bench examples)
  list(APPEND format_globs ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
       ${PROJECT_SOURCE_DIR}/${folder}/*.c)
endforeach()
file(GLOB_RECURSE project_sources CONFIGURE_DEPENDS ${format_globs})
add_custom_target(automation_format_check
  COMMAND ${CLANG_FORMAT_EXECUTABLE} --dry-run --Werror ${project_sources}
  COMMENT "Checking the sources against .clang-format")
add_custom_target(automation_format
  COMMAND ${CLANG_FORMAT_EXECUTABLE} -i ${project_sources}
  COMMENT "Formatting the sources with .clang-format")
# The targets' names before the project's: each runs its successor.
foreach(target format_check format)
  add_custom_target(profile_demo_${target}
    COMMAND ${CMAKE_COMMAND} -E echo "profile_demo_${target} is now automation_${target}")
  add_dependencies(profile_demo_${target} automation_${target})
endforeach()
