// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "automation/testing.h"
#include "conversion_path_suites.h"
#include "leak_listener.h"

namespace {

// Exit status for CTest's SKIP_RETURN_CODE: the path asked for is not on
// this processor.
constexpr int kSkipped = 77;

// AUTOMATION_TEST_CONVERSION_PATH=portable|sse2|avx2|avx512 runs the tests
// with the conversions on that path, chosen through the layer's own switch
// (AutomationUseConversionPath). 0 when it is set (or not asked for), else
// the status to exit with.
int UseConversionPathFromEnvironment() {
    const char* pszPath =
        std::getenv("AUTOMATION_TEST_CONVERSION_PATH");  // NOLINT(concurrency-mt-unsafe): before any thread
    if (pszPath == nullptr) {
        return 0;
    }
    static constexpr struct {
        const char* name;
        AUTOMATION_CONVERSION_PATH path;
    } kPaths[] = {{"portable", AUTOMATION_CONVERSION_PORTABLE},
                  {"sse2", AUTOMATION_CONVERSION_SSE2},
                  {"avx2", AUTOMATION_CONVERSION_AVX2},
                  {"avx512", AUTOMATION_CONVERSION_AVX512}};
    for (const auto& entry : kPaths) {
        if (std::strcmp(pszPath, entry.name) == 0) {
            if (AutomationUseConversionPath(entry.path) != S_OK) {
                std::printf("conversion path %s: not on this processor, skipped\n", pszPath);
                return kSkipped;
            }
            std::printf("conversion path %s\n", pszPath);
            return 0;
        }
    }
    std::fprintf(stderr, "AUTOMATION_TEST_CONVERSION_PATH: unknown path %s\n", pszPath);
    return 2;
}

std::vector<const char*>& ConversionPathFiles() {
    static std::vector<const char*> files;
    return files;
}

// With a conversion path asked for, and no filter given, chooses every test
// of the files that declared they depend on the path. 0, or the status to
// exit with when a file declared so but none of its tests is found, which
// would leave its suites silently unrerun.
int ChooseConversionPathTests() {
    if (std::getenv("AUTOMATION_TEST_CONVERSION_PATH") == nullptr ||  // NOLINT(concurrency-mt-unsafe)
        GTEST_FLAG_GET(filter) != "*") {
        return 0;
    }
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::string filter;
    for (const char* file : ConversionPathFiles()) {
        bool fFound = false;
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const ::testing::TestInfo& info = *suite.GetTestInfo(j);
                if (std::strcmp(info.file(), file) == 0) {
                    if (!filter.empty()) {
                        filter.push_back(':');
                    }
                    filter.append(info.test_suite_name()).append(".").append(info.name());
                    fFound = true;
                }
            }
        }
        if (!fFound) {
            std::fprintf(stderr, "%s: declared to be rerun on each conversion path, but no test of it is here\n", file);
            return 2;
        }
    }
    if (filter.empty()) {
        std::fputs("no test file declared it depends on the conversion path\n", stderr);
        return 2;
    }
    GTEST_FLAG_SET(filter, filter);
    return 0;
}

}  // namespace

bool testsupport::RerunOnEachConversionPath(const char* file) {
    ConversionPathFiles().push_back(file);
    return true;
}

int main(int argc, char** argv) {
#ifdef AUTOMATION_TESTS_BEHIND_THE_CACHE
    // The cache's own tests see it at work, as in a program: the
    // instruments behind it.
    if (automation::testing::Install(automation::testing::Strings::kBehindTheCache) != S_OK) {
        std::fputs("the instruments could not be installed behind the string cache\n", stderr);
        return 2;
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    if (const int status = UseConversionPathFromEnvironment(); status != 0) {
        return status;
    }
    if (const int status = ChooseConversionPathTests(); status != 0) {
        return status;
    }
    // Appended after the default printer, so its failures name the test.
    // The listener list takes ownership.
    ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<testsupport::LeakListener>().release());
    return RUN_ALL_TESTS();
}
