# SPDX-License-Identifier: MIT
# Debian packages of the install components, made by `cpack -G DEB` in a
# build configured by the `package` preset (a shared layer with its static
# archive beside it, installed under /usr):
#   libautomation1             runtime       the shared library
#   libautomation-dev          development   headers, static archive, CMake and pkg-config files
#   libautomation-testing-dev  testing       the test instruments
#   profile-demo               demo          the demonstration
# Each carries the licence as its copyright file and a changelog.

set(automation_debian_packages
  runtime libautomation1 libs
  development libautomation-dev libdevel
  testing libautomation-testing-dev libdevel
  demo profile-demo misc)

# The release's date, from the changelog's heading for this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
  REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)$")
if(release_heading MATCHES "\\(([0-9]+-[0-9]+-[0-9]+)\\)")
  set(release_date ${CMAKE_MATCH_1})
else()
  set(release_date 1970-01-01)
endif()
execute_process(COMMAND date -u -R -d "${release_date} 12:00" OUTPUT_VARIABLE release_rfc2822
  OUTPUT_STRIP_TRAILING_WHITESPACE)

set(CPACK_PACKAGE_CONTACT "The profile-demo authors <authors@profile-demo.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

set(debian_doc_dir ${PROJECT_BINARY_DIR}/debian-doc)
while(automation_debian_packages)
  list(POP_FRONT automation_debian_packages component package section)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  # The changelog Debian asks of every package, compressed as it asks (a
  # native package's: the project is its own upstream).
  file(MAKE_DIRECTORY ${debian_doc_dir}/${package})
  file(WRITE ${debian_doc_dir}/${package}/changelog
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}; the source's CHANGELOG.md tells what changed.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${release_rfc2822}\n")
  execute_process(COMMAND gzip -9 -n -f ${debian_doc_dir}/${package}/changelog)
  install(FILES ${debian_doc_dir}/${package}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# The demonstration's manual page.
configure_file(${PROJECT_SOURCE_DIR}/app/man/profile-demo.1.in ${debian_doc_dir}/profile-demo.1 @ONLY)
execute_process(COMMAND gzip -9 -n -f ${debian_doc_dir}/profile-demo.1)
install(FILES ${debian_doc_dir}/profile-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT demo)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Automation services: safe arrays, variants and strings\nThe shared library of a layer that provides the Automation services (safe\narrays, variants, Automation strings, text conversion, a sleep call) with\ntheir classic names, widths and statuses, for programs written for them.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Automation services: development files\nHeaders, the static archive, and the CMake package and pkg-config file of the\nAutomation services layer, for C and C++ programs.")
set(CPACK_COMPONENT_TESTING_DESCRIPTION
  "Automation services: test instruments\nLive counts of the layer's strings and arrays and allocation failures on\ndemand, installed through the layer's allocator seam, for a program's tests.")
set(CPACK_COMPONENT_DEMO_DESCRIPTION
  "Build, inspect and release a two-dimensional safe array of variants\nA console program that shows how a two-dimensional Automation safe array of\nvariants is built, inspected and released, on the Automation services layer.")

# The names CPack derives from the project's, as they were before the
# project took the layer's name.
set(CPACK_PACKAGE_NAME profile_demo)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development testing demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps finds the shared library in the build tree; it cannot
# name the package that ships it, so the packages that load it say so.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/automation)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "libautomation1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared library's shlibs file (programs built against this version
# run with any later 1.x: its symbols are versioned) and the trigger that
# runs ldconfig once for all packages installed together.
file(WRITE ${debian_doc_dir}/shlibs "libautomation ${PROJECT_VERSION_MAJOR} libautomation1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${debian_doc_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian_doc_dir}/shlibs ${debian_doc_dir}/triggers)
# The one warning lintian leaves, explained where lintian reads it.
file(WRITE ${debian_doc_dir}/libautomation1.lintian-overrides
  "# CPack calls ldconfig from a library package's postinst and postrm as well as\n"
  "# the trigger does; ldconfig running twice is harmless.\n"
  "libautomation1: maintscript-calls-ldconfig [postinst]\n"
  "libautomation1: maintscript-calls-ldconfig [postrm]\n")
install(FILES ${debian_doc_dir}/libautomation1.lintian-overrides RENAME libautomation1
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libautomation1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TESTING_PACKAGE_DEPENDS "libautomation-dev (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://profile-demo.example")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
