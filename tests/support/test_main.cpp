#include <gtest/gtest.h>

#include "leak_listener.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Appended after the default printer, so its failures name the test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::LeakListener);
    return RUN_ALL_TESTS();
}
