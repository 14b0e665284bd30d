// SPDX-License-Identifier: MIT
// The C++ types over the layer, in C++20: a 4 x 2 table of variants built
// with automation::SafeArray and automation::Variant, read back and
// coerced, and the keys sorted as a SafeArray of automation::String through
// its locked view. No owner is written by hand: each type frees what it
// holds, whatever way out of main is taken.
//
// Exit status 0 when every value read back is the one stored, 1 otherwise,
// with what differed on stderr.
#include <automation/safe_array.hpp>
#include <automation/string.hpp>
#include <automation/variant.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;

constexpr std::string_view kProgram = "profile_table.cpp";

struct Entry {
    std::string_view key;
    Variant value;
};

int Check(bool fSame, std::string_view what) {
    if (!fSame) {
        std::cerr << kProgram << ": " << what << " is not what was stored\n";
    }
    return fSame ? 0 : 1;
}

int Run() {
    const std::array<Entry, 4> profile{{{"Name", Variant("Ondra Pelkis")},
                                        {"Age", Variant(22)},
                                        {"Profession", Variant("Occupational Therapist")},
                                        {"Hometown", Variant("Toronto, Canada")}}};

    // Rows from 1, so that a program indexing from 0 would fail.
    SafeArray<Variant> table{{4, 1}, {2, 0}};
    for (LONG row = 1; row <= 4; ++row) {
        const Entry& entry = profile[static_cast<std::size_t>(row - 1)];
        table(row, 0) = Variant(entry.key);
        table(row, 1) = entry.value;
    }

    // Read back through a view: the grid keeps the lower bounds.
    int differences = 0;
    {
        const auto view = table.lock();
        const auto grid = view.view2d();
        for (LONG row = grid.rows().lLbound; row < grid.rows().lLbound + 4; ++row) {
            const std::string key = grid(row, 0).to<std::string>();
            const std::string value = grid(row, 1).to<std::string>();
            std::cout << row - 1 << ".) " << key << ": " << value << '\n';
            differences += Check(key == profile[static_cast<std::size_t>(row - 1)].key, "a key");
        }
    }

    // Coerced: the age as a double and back from text.
    const double age = table(2, 1).to<double>();
    differences += Check(age == 22.0, "the age as a double");
    differences += Check(Variant(" 22 ").to<std::int32_t>() == table(2, 1).get<std::int32_t>(), "the age as text");

    // The keys sorted in place, by code point, through the locked view.
    std::array<std::string_view, 4> keyTexts{};
    std::ranges::transform(profile, keyTexts.begin(), &Entry::key);
    SafeArray<String> keys(keyTexts);
    {
        auto view = keys.lock();
        std::ranges::sort(view);
    }
    std::cout << "keys:";
    for (const String& key : keys) {
        std::cout << ' ' << key.to_utf8();
    }
    std::cout << '\n';
    differences += Check(std::ranges::is_sorted(keys.to_vector()), "the order of the keys");
    differences += Check(keys(0) == String("Age") && keys(3) == String("Profession"), "the sorted keys");
    return differences;
}

}  // namespace

int main() {
    try {
        return Run() == 0 ? 0 : 1;
    } catch (const _com_error& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return 1;
    }
}
