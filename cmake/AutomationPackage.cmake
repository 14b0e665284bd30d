# SPDX-License-Identifier: MIT
# Installs the layer as the CMake package `automation` (targets
# automation::automation and automation::headers) and as automation.pc for
# pkg-config. With AUTOMATION_INSTALL_TESTING, the test instruments too, as
# the install component `testing`: automation::testing (found with
# find_package(automation COMPONENTS testing)), automation/testing.h and
# automation-testing.pc.
include(CMakePackageConfigHelpers)

option(AUTOMATION_INSTALL_TESTING "Install the test instruments (automation::testing, automation/testing.h)" OFF)

set(automation_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/automation)

# The install components, one a package: `runtime` (the shared library),
# `development` (headers, the static archive, the CMake and pkg-config
# files), `testing` (below) and `demo` (profile-demo, app/CMakeLists.txt).
set(automation_targets automation automation_headers)
if(TARGET automation_static)
  list(APPEND automation_targets automation_static)
endif()
install(TARGETS ${automation_targets}
  EXPORT automationTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/automation/include/automation
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  PATTERN testing.h EXCLUDE)
install(EXPORT automationTargets
  NAMESPACE automation::
  DESTINATION ${automation_package_dir} COMPONENT development)
# The build tree can be found as a package too, without installing.
export(EXPORT automationTargets NAMESPACE automation::
  FILE ${PROJECT_BINARY_DIR}/automationTargets.cmake)

if(AUTOMATION_INSTALL_TESTING)
  install(TARGETS automation_testing
    EXPORT automationTestingTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT testing
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT testing
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT testing)
  install(FILES ${PROJECT_SOURCE_DIR}/automation/include/automation/testing.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/automation COMPONENT testing)
  install(EXPORT automationTestingTargets
    NAMESPACE automation::
    DESTINATION ${automation_package_dir} COMPONENT testing)
endif()
export(TARGETS automation_testing NAMESPACE automation::
  FILE ${PROJECT_BINARY_DIR}/automationTestingTargets.cmake)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/automationConfig.cmake.in
  ${PROJECT_BINARY_DIR}/automationConfig.cmake
  INSTALL_DESTINATION ${automation_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/automationConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/automationConfig.cmake ${PROJECT_BINARY_DIR}/automationConfigVersion.cmake
  DESTINATION ${automation_package_dir} COMPONENT development)

# pkg-config: the prefix is found from where the .pc file lies, so that
# `cmake --install --prefix DIR` gives a file that is right for DIR.
set(automation_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH automation_pc_to_prefix /prefix/${automation_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" automation_pc_to_prefix "${automation_pc_to_prefix}")
# The static library is C++ inside: a C program linking it needs the C++
# run-time library as well.
configure_file(${PROJECT_SOURCE_DIR}/cmake/automation.pc.in ${PROJECT_BINARY_DIR}/automation.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/automation.pc DESTINATION ${automation_pc_dir} COMPONENT development)
if(AUTOMATION_INSTALL_TESTING)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/automation-testing.pc.in ${PROJECT_BINARY_DIR}/automation-testing.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/automation-testing.pc DESTINATION ${automation_pc_dir} COMPONENT testing)
endif()
