// SPDX-License-Identifier: MIT
// Dates as text in the layer's one locale, the invariant one. Written as
// "MM/DD/YYYY HH:MM:SS" (24-hour), the date alone for a time of 00:00:00
// and the time alone on day zero (1899-12-30). Read: that form, M/D/YYYY,
// ISO 8601 (YYYY-MM-DD, then 'T' or a space and the time), and English
// month names or their first three letters ("20 December 2026", "Dec 20,
// 2026"), each with an optional time of H:MM or H:MM:SS and an optional AM
// or PM; a time alone is on day zero. Years have three or four digits.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace automation::detail {

// What of a date to read or write.
enum class DatePart { kBoth, kDateOnly, kTimeOnly };

// The DATE a text names, rounded as DateOf; nothing for text in no form
// above or naming no valid date.
std::optional<double> ParseDate(std::u16string_view text, DatePart part) noexcept;

// Writes a DATE's text into buffer (at least kDateTextSize characters) and
// returns its length; 0 for a DATE out of range.
inline constexpr std::size_t kDateTextSize = 24;
std::size_t FormatDate(double date, DatePart part, char* buffer) noexcept;

}  // namespace automation::detail
