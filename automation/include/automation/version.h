/* SPDX-License-Identifier: MIT */
/** @file
 * The layer's version, stated here and nowhere else: the build takes the
 * project's version from these lines (the root CMakeLists.txt reads the
 * three numbers, in this form), and with it the libraries', the CMake and
 * pkg-config packages' and the Debian packages'. A header of its own, so
 * that the headers state it however they are used, built or copied.
 * types.h, and so every flat header, includes it. */
#ifndef AUTOMATION_VERSION_H
#define AUTOMATION_VERSION_H

/** The version of the layer this header describes. A program may run with a
 * shared library newer than the header it was built with (of the same major
 * version: the library's soname carries it); AutomationVersion() gives the
 * library's own, in the form of AUTOMATION_VERSION. */
/** @{ */
#define AUTOMATION_VERSION_MAJOR 1
#define AUTOMATION_VERSION_MINOR 3
#define AUTOMATION_VERSION_PATCH 4
#define AUTOMATION_VERSION \
    (AUTOMATION_VERSION_MAJOR * 10000 + AUTOMATION_VERSION_MINOR * 100 + AUTOMATION_VERSION_PATCH)
/** @} */

#endif /* AUTOMATION_VERSION_H */
