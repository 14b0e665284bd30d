// SPDX-License-Identifier: MIT
// The calendar: civil dates and times to DATEs and back, through a count of
// days from 1970-01-01, and the SYSTEMTIME calls over them.
#include "numbers/date_time.h"

#include <cmath>
#include <cstdint>

#include "automation/automation.h"

namespace automation::detail {
namespace {

// Converts between calendar fields and a double whose whole part counts days from 1899-12-30 and
// whose fraction is the time of day. DateOf validates the fields and counts days through
// DaysFromCivil; CivilTimeOf checks the range, rounds to whole seconds and returns through
// CivilFromDays. The SYSTEMTIME calls repack fields around these two and turn an empty optional
// into FALSE. No state is kept between calls.
constexpr std::int64_t kSecondsPerDay = 86400;

constexpr bool IsLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) noexcept {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a civil date, and back, in the proleptic
// Gregorian calendar: years counted from March, so that the leap day comes
// last, in eras of 400 years (146097 days).
constexpr std::int64_t DaysFromCivil(int year, int month, int day) noexcept {
    const int y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so the 399 makes it round down for negative years: -1 falls
    // in era -1 as year 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61 for
    // March, April, May.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int year;
    int month;
    int day;
};

CivilDate CivilFromDays(std::int64_t days) noexcept {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<int>(z - era * 146097);
    // Takes out the leap days so that 365 divides evenly. The last term matters on an era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February close a year that began the March before, hence the added one.
    const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

// 1899-12-30, day 0 of a DATE.
constexpr std::int64_t kDayZero = DaysFromCivil(1899, 12, 30);

bool InRange(int value, int lo, int hi) noexcept { return value >= lo && value <= hi; }

bool IsValid(const CivilTime& time) noexcept {
    // The month test must precede DaysInMonth, and && stops there when it fails.
    return InRange(time.year, 100, 9999) && InRange(time.month, 1, 12) &&
           InRange(time.day, 1, DaysInMonth(time.year, time.month)) && InRange(time.hour, 0, 23) &&
           InRange(time.minute, 0, 59) && InRange(time.second, 0, 59);
}

}  // namespace

std::optional<double> DateOf(const CivilTime& time) noexcept {
    if (!IsValid(time)) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil(time.year, time.month, time.day) - kDayZero;
    const double fraction =
        static_cast<double>((time.hour * 60 + time.minute) * 60 + time.second) / static_cast<double>(kSecondsPerDay);
    // Before day zero the fraction is subtracted, as it counts forward from the day's midnight:
    // 1899-12-29 06:00 is -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<CivilTime> CivilTimeOf(double date) noexcept {
    // Written as a negation so that NaN fails too, before any cast to an integer.
    if (!(date > kBeforeFirstDate && date < kPastLastDate)) {
        return std::nullopt;
    }
    // The whole days toward zero, the fraction forward from that day.
    const double whole = std::trunc(date);
    const auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
    // Rounding can reach 86400 seconds, which carries into the next day at 00:00:00.
    const std::int64_t days = static_cast<std::int64_t>(whole) + seconds / kSecondsPerDay + kDayZero;
    const std::int64_t secondOfDay = seconds % kSecondsPerDay;
    const CivilDate civil = CivilFromDays(days);
    // That carry can push the last moment of 9999 into year 10000.
    if (civil.year > 9999) {
        return std::nullopt;
    }
    // 1970-01-01 was a Thursday (4).
    const auto dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);
    return CivilTime{civil.year,
                     civil.month,
                     civil.day,
                     static_cast<int>(secondOfDay / 3600),
                     static_cast<int>(secondOfDay / 60 % 60),
                     static_cast<int>(secondOfDay % 60),
                     dayOfWeek};
}

}  // namespace automation::detail

namespace {

automation::detail::CivilTime CivilTimeOf(const SYSTEMTIME& st) noexcept {
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek};
}

WORD Word(int value) noexcept { return static_cast<WORD>(value); }

}  // namespace

// Milliseconds are range-checked but add nothing to the result, and the weekday is not consulted.
// On failure *pvtime is left unwritten.
INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) noexcept {
    if (lpSystemTime == nullptr || pvtime == nullptr || lpSystemTime->wMilliseconds > 999) {
        return FALSE;
    }
    const std::optional<double> date = automation::detail::DateOf(CivilTimeOf(*lpSystemTime));
    if (!date) {
        return FALSE;
    }
    *pvtime = *date;
    return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime) noexcept {
    if (lpSystemTime == nullptr) {
        return FALSE;
    }
    const std::optional<automation::detail::CivilTime> time = automation::detail::CivilTimeOf(vtime);
    if (!time) {
        return FALSE;
    }
    *lpSystemTime = SYSTEMTIME{Word(time->year), Word(time->month),  Word(time->dayOfWeek), Word(time->day),
                               Word(time->hour), Word(time->minute), Word(time->second),    0};
    return TRUE;
}
