// SPDX-License-Identifier: MIT
// Dates as the classic interface keeps them: a DATE is a double counting
// days since 1899-12-30 00:00, its fraction the time of day. For a date
// before that day the fraction still counts forward from the start of the
// day, so -1.25 is 1899-12-29 06:00 (and -0.5 is 1899-12-30 12:00, as 0.5
// is). The calendar is the proleptic Gregorian one, years 100 to 9999.
#pragma once

#include <optional>

namespace automation::detail {

// A date and time of day, to the second.
struct CivilTime {
    int year;       // 100 to 9999
    int month;      // 1 to 12
    int day;        // 1 to the days of the month
    int hour;       // 0 to 23
    int minute;     // 0 to 59
    int second;     // 0 to 59
    int dayOfWeek;  // 0 Sunday to 6 Saturday; ignored as input
};

// The range, both ends open: 100-01-01 is day -657434, and its times of day
// run down toward -657435 (99-12-31); 10000-01-01 is day 2958466.
inline constexpr double kBeforeFirstDate = -657435.0;
inline constexpr double kPastLastDate = 2958466.0;

// The DATE of a valid civil time; nothing for a field out of its range.
std::optional<double> DateOf(const CivilTime& time) noexcept;

// The civil time of a DATE, rounded to the nearest second; nothing for a
// DATE outside (kBeforeFirstDate, kPastLastDate) or not a number, and for
// one that rounds to 10000-01-01.
std::optional<CivilTime> CivilTimeOf(double date) noexcept;

}  // namespace automation::detail
