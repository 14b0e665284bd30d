// SPDX-License-Identifier: MIT
// The test files whose every test depends on the conversion path. Each such
// file declares itself, and the conversion_path.* tests rerun all of its
// tests on each path, so that a suite added there needs no list kept.
#pragma once

namespace testsupport {

// Registers the file named (the caller's __FILE__) as one whose tests are
// rerun on each conversion path; true, for a namespace-scope constant.
bool RerunOnEachConversionPath(const char* file);

}  // namespace testsupport
