#include <gtest/gtest.h>

#include <memory>

#include "leak_listener.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Appended after the default printer, so its failures name the test.
    // The listener list takes ownership.
    ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<testsupport::LeakListener>().release());
    return RUN_ALL_TESTS();
}
