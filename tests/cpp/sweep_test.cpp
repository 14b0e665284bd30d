// SPDX-License-Identifier: MIT
// Every allocation of a workload of the C++ types failed in turn, through
// the one sweep harness (support/allocation_sweep.h): the operation that
// hits the failure raises _com_error(E_OUTOFMEMORY) and no other does, the
// objects stand as they were before it, and nothing leaks.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_sweep.h"
#include "array_fixtures.h"
#include "automation/safe_array.hpp"
#include "automation/string.hpp"
#include "automation/variant.hpp"
#include "com_error_check.h"

namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;
using testsupport::RaisesOutOfMemory;
using testsupport::SweepAudit;

void TypesWorkload(SweepAudit& audit) {
    String name;
    String suffix;
    Variant cell;
    Variant copy;
    SafeArray<Variant> table;
    SafeArray<Variant> tableCopy;
    SafeArray<String> names;
    std::vector<String> namesCopied;
    audit.Track([&] {
        return testsupport::DescribeBstr(name.get()) + " " + testsupport::DescribeBstr(suffix.get()) + " " +
               testsupport::DescribeVariant(*cell.get()) + " " + testsupport::DescribeVariant(*copy.get()) + " " +
               testsupport::DescribeArray(table.get()) + " " + testsupport::DescribeArray(tableCopy.get()) + " " +
               testsupport::DescribeArray(names.get()) + " " + std::to_string(namesCopied.size());
    });
    audit.Step("String from UTF-8", [&] { return RaisesOutOfMemory([&] { name = String("Krak\xC3\xB3w"); }); });
    audit.Step("String from UTF-16", [&] { return RaisesOutOfMemory([&] { suffix = String(u", Poland"); }); });
    audit.Step("String copy", [&] { return RaisesOutOfMemory([&] { suffix = String(suffix); }); });
    audit.Step("String +=", [&] { return RaisesOutOfMemory([&] { name += suffix; }); });
    audit.Step("String +", [&] { return RaisesOutOfMemory([&] { suffix = name + suffix; }); });
    audit.Step("Variant from a String", [&] { return RaisesOutOfMemory([&] { cell = name; }); });
    audit.Step("Variant to<String>", [&] { return RaisesOutOfMemory([&] { copy = Variant(22).to<String>(); }); });
    audit.Step("Variant to<double>", [&] { return RaisesOutOfMemory([&] { copy = Variant("2.5").to<double>(); }); });
    // Over a value, which a failed copy must leave as it was.
    audit.Step("Variant copy", [&] { return RaisesOutOfMemory([&] { copy = cell; }); });
    audit.Step("SafeArray from bounds", [&] {
        return RaisesOutOfMemory([&] { table = SafeArray<Variant>{{2, 0}, {2, 1}}; });
    });
    // After a failure the runs part: an array that could not be made is not there to fill.
    if (!table) {
        return;
    }
    audit.Step("SafeArray cell from a Variant", [&] { return RaisesOutOfMemory([&] { table(1, 2) = cell; }); });
    audit.Step("SafeArray copy", [&] { return RaisesOutOfMemory([&] { tableCopy = table.copy(); }); });
    audit.Step("SafeArray resize", [&] { return RaisesOutOfMemory([&] { table.resize({3, 1}); }); });
    audit.Step("SafeArray of Strings from a range", [&] {
        return RaisesOutOfMemory([&] {
            names = SafeArray<String>(std::vector<std::u16string_view>{u"Name", u"Age", u"Hometown"});
        });
    });
    audit.Step("SafeArray to_vector", [&] { return RaisesOutOfMemory([&] { namesCopied = names.to_vector(); }); });
}

TEST(CppTypesSweep, EveryAllocationFailsCleanly) {
    testsupport::SweepEveryAllocation(
        TypesWorkload, 21,
        "strings: 2 made, 1 copied, 1 joined by +=, 1 by +, 1 into the variant, "
        "1 copied with it, 1 converted to and 1 from text; arrays: 1 made, its cell's string copied, 1 "
        "copied with its string, 1 resized; 1 array of 3 strings; 3 strings copied out");
}

}  // namespace
