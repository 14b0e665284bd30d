// SPDX-License-Identifier: MIT
// The one way table cases are named.
//
// A parameterised table's case is a struct with a `name` member, a valid
// test-name part such as "RowsFromFive". The table is instantiated with
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(...), testsupport::CaseName{});
// so each generated test is called after its case, and the test file says
//   using testsupport::PrintTo;
// in the namespace of its case structs, so that a failure prints the case by
// that name rather than as raw bytes.
//
// A loop over cases or steps inside one test names the one it is on with
//   SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

template <typename Case>
concept NamedCase = requires(const Case& c) {
    {std::string_view(c.name)};
};

struct CaseName {
    template <NamedCase Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

// Found through the using-declaration above; being constrained, it is
// preferred to googletest's catch-all printer for named cases only.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << std::string_view(c.name);
}

// "allocation 3 of 19"
inline std::string StepName(std::string_view what, std::uint64_t k, std::uint64_t cSteps) {
    return std::string(what) + " " + std::to_string(k) + " of " + std::to_string(cSteps);
}

// "allocation 3"
inline std::string StepName(std::string_view what, std::uint64_t k) {
    return std::string(what) + " " + std::to_string(k);
}

}  // namespace testsupport
