# SPDX-License-Identifier: MIT
# Copies the page and plots of the last bench run (FROM) into the checked-in
# docs folder (TO). A run without matplotlib draws no plots; the ones in TO
# are then kept, and the page copied says they were not drawn.
if(NOT EXISTS ${FROM}/performance.md)
  message(FATAL_ERROR "${FROM}/performance.md is missing: run cmake --workflow --preset bench first")
endif()
foreach(name performance.md performance-conversions.svg performance-cells.svg)
  if(EXISTS ${FROM}/${name})
    file(COPY_FILE ${FROM}/${name} ${TO}/${name})
    message(STATUS "copied ${FROM}/${name} to ${TO}/${name}")
  endif()
endforeach()
