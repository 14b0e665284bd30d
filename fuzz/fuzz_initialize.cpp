// SPDX-License-Identifier: MIT
// Start-up shared by every fuzz target, under libFuzzer and in the replay
// programs alike.
#include "automation/testing.h"
#include "fuzz_input.h"

// The targets ask for arrays of any size on purpose. Above the ceiling the
// layer's heap refuses a block itself, as if memory had run out, so the C
// allocator never sees a request it would report as huge.
extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/) {
    automation::testing::SetAllocationCeiling(fuzzing::kAllocationCeiling);
    return 0;
}
