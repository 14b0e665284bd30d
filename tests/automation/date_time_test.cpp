// SPDX-License-Identifier: MIT
// Dates against a day count the C++ library keeps on its own (the calendar
// of std::chrono), over every day the layer accepts, and the classic rules
// at the edges: the fraction of a date before 1899-12-30, the rounding to
// the second, the range, and what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "automation/automation.h"
#include "table_cases.h"

namespace {

namespace chrono = std::chrono;
using testsupport::CaseName;
using testsupport::PrintTo;

// One second as a fraction of a day, the unit in which these dates count.
constexpr double kSecond = 1.0 / 86400.0;

// Fills the fields without checking them, so it can also build the impossible times of the refusal
// table. The weekday stays 0.
SYSTEMTIME Time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Puts all eight fields into one string, so that a single comparison covers them all and a failure
// prints a readable time.
std::string Text(const SYSTEMTIME& st) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u.%03u (day %u)", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return sz;
}

TEST(Dates, EveryDayOfTheRangeCountsFrom18991230AndComesBackWithItsWeekday) {
    const chrono::sys_days dayZero{chrono::year{1899} / 12 / 30};
    const chrono::sys_days first{chrono::year{100} / 1 / 1};
    const chrono::sys_days last{chrono::year{9999} / 12 / 31};
    long cWrong = 0;
    // The range has 3,615,900 days; stopping after ten wrong ones keeps a general fault from
    // flooding the log.
    for (chrono::sys_days day = first; day <= last && cWrong < 10; day += chrono::days{1}) {
        const chrono::year_month_day ymd{day};
        const SYSTEMTIME st = Time(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                                   static_cast<int>(static_cast<unsigned>(ymd.day())));
        DOUBLE date = 0;
        SYSTEMTIME back{};
        // Whole day counts of this size are exact in a double, so comparing with == is sound.
        // 2000-02-29, for instance, is exactly 36585.
        const auto expected = static_cast<double>((day - dayZero).count());
        // The order matters: the date is read back only once the first call has succeeded and
        // given the expected count. c_encoding numbers the weekdays from Sunday as 0, as
        // wDayOfWeek does.
        const bool fRight = SystemTimeToVariantTime(&st, &date) == TRUE && date == expected &&
                            VariantTimeToSystemTime(date, &back) == TRUE && back.wYear == st.wYear &&
                            back.wMonth == st.wMonth && back.wDay == st.wDay && back.wHour == 0 &&
                            back.wDayOfWeek == chrono::weekday{day}.c_encoding();
        if (!fRight) {
            ++cWrong;
            ADD_FAILURE() << Text(st) << " gave " << date << " and back " << Text(back);
        }
    }
    EXPECT_EQ(cWrong, 0);
}

struct DateCase {
    const char* name;
    DOUBLE date;
    SYSTEMTIME time;  // wDayOfWeek as the layer must give it
};

SYSTEMTIME WithWeekday(SYSTEMTIME st, int dayOfWeek) {
    st.wDayOfWeek = static_cast<WORD>(dayOfWeek);
    return st;
}

// Below zero the whole part picks the day and the size of the fraction counts forward within it:
// -1.25 is day -1, December 29, plus a quarter day, so 06:00. That is why 0.5 and -0.5 are the
// same noon. In the last row the time on December 29 is 0.2 seconds short of a full day, so
// rounding carries it forward to December 30, not back to the 28th.
const DateCase kDates[] = {
    {"DayZero", 0.0, WithWeekday(Time(1899, 12, 30), 6)},
    {"NoonOfDayZero", 0.5, WithWeekday(Time(1899, 12, 30, 12), 6)},
    {"NegativeHalfIsNoonOfDayZeroToo", -0.5, WithWeekday(Time(1899, 12, 30, 12), 6)},
    {"NegativeFractionCountsForward", -1.25, WithWeekday(Time(1899, 12, 29, 6), 5)},
    {"NegativeWithSeconds", -2.0 - (3600.0 + 61.0) * kSecond, WithWeekday(Time(1899, 12, 28, 1, 1, 1), 4)},
    {"AfterDayZero", 1.75, WithWeekday(Time(1899, 12, 31, 18), 0)},
    {"FirstDate", -657434.0, WithWeekday(Time(100, 1, 1), 5)},
    {"LastSecondOfTheFirstDay", -657434.0 - 86399.0 * kSecond, WithWeekday(Time(100, 1, 1, 23, 59, 59), 5)},
    {"LastSecond", 2958465.0 + 86399.0 * kSecond, WithWeekday(Time(9999, 12, 31, 23, 59, 59), 5)},
    {"LeapDay2000", 36585.0, WithWeekday(Time(2000, 2, 29), 2)},
    {"RoundsDownBelowHalfASecond", 0.5 + 0.4 * kSecond, WithWeekday(Time(1899, 12, 30, 12), 6)},
    {"RoundsUpFromHalfASecond", 0.5 + 0.6 * kSecond, WithWeekday(Time(1899, 12, 30, 12, 0, 1), 6)},
    {"RoundsIntoTheNextDay", 1.0 - 0.2 * kSecond, WithWeekday(Time(1899, 12, 31), 0)},
    {"NegativeRoundsIntoTheNextDay", -1.0 - (1.0 - 0.2 * kSecond), WithWeekday(Time(1899, 12, 30), 6)},
};

class DateCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateCases, GiveTheirTimeOfDay) {
    const DateCase& test = GetParam();
    SYSTEMTIME st{};
    ASSERT_EQ(VariantTimeToSystemTime(test.date, &st), TRUE);
    EXPECT_EQ(Text(st), Text(test.time));
}

INSTANTIATE_TEST_SUITE_P(Table, DateCases, ::testing::ValuesIn(kDates), CaseName{});

// A fraction of a day seldom has an exact binary form, so the way back depends on rounding to the
// second. Even near the year 9999 neighbouring doubles are only about 0.00004 seconds apart, far
// less than the half second that would change the result.
TEST(Dates, ATimeToTheSecondComesBackExactly) {
    for (const SYSTEMTIME& st : {Time(1899, 12, 29, 6), Time(1700, 3, 1, 23, 59, 59), Time(2026, 12, 20, 18, 45, 7),
                                 Time(100, 1, 1, 0, 0, 1), Time(9999, 12, 31, 23, 59, 59)}) {
        SCOPED_TRACE(Text(st));
        DOUBLE date = 0;
        ASSERT_EQ(SystemTimeToVariantTime(&st, &date), TRUE);
        SYSTEMTIME back{};
        ASSERT_EQ(VariantTimeToSystemTime(date, &back), TRUE);
        // The layer fills in the weekday, while the times built here leave it 0, so it is cleared
        // before the comparison.
        back.wDayOfWeek = 0;
        EXPECT_EQ(Text(back), Text(st));
    }
}

// Rounding 999 milliseconds would move the time on to 18:45:08, so equal dates show that they are
// cut off. The two dates start out as 0 and 1, so they cannot be equal merely because neither was
// written.
TEST(Dates, MillisecondsAreDroppedAsTheClassicCallDropsThem) {
    const SYSTEMTIME whole = Time(2026, 12, 20, 18, 45, 7);
    const SYSTEMTIME withMs = Time(2026, 12, 20, 18, 45, 7, 999);
    DOUBLE dateWhole = 0;
    DOUBLE dateWithMs = 1;
    ASSERT_EQ(SystemTimeToVariantTime(&whole, &dateWhole), TRUE);
    ASSERT_EQ(SystemTimeToVariantTime(&withMs, &dateWithMs), TRUE);
    EXPECT_EQ(dateWithMs, dateWhole);
}

struct RefusedTime {
    const char* name;
    SYSTEMTIME time;
};

// Each row puts one field out of range or names a day its month does not have. 1900 is divisible
// by 100 but not by 400, so it has no February 29, while 2000 has one but no February 30.
const RefusedTime kRefusedTimes[] = {
    {"Year99", Time(99, 12, 31)},
    {"Year10000", Time(10000, 1, 1)},
    {"Month0", Time(2000, 0, 1)},
    {"Month13", Time(2000, 13, 1)},
    {"Day0", Time(2000, 1, 0)},
    {"April31", Time(2000, 4, 31)},
    {"February29Of1900", Time(1900, 2, 29)},
    {"February30Of2000", Time(2000, 2, 30)},
    {"Hour24", Time(2000, 1, 1, 24)},
    {"Minute60", Time(2000, 1, 1, 0, 60)},
    {"Second60", Time(2000, 1, 1, 0, 0, 60)},
    {"Millisecond1000", Time(2000, 1, 1, 0, 0, 0, 1000)},
};

class RefusedTimes : public ::testing::TestWithParam<RefusedTime> {};

// 42.0 is a marker: a refused time must leave the caller's date as it was.
TEST_P(RefusedTimes, GiveFalseAndLeaveTheDate) {
    DOUBLE date = 42.0;
    EXPECT_EQ(SystemTimeToVariantTime(&GetParam().time, &date), FALSE);
    EXPECT_EQ(date, 42.0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTimes, ::testing::ValuesIn(kRefusedTimes), CaseName{});

struct RefusedDate {
    const char* name;
    DOUBLE date;
};

// The first two rows lie one day outside the range at either end. RoundsPastTheLast begins within
// the last day, but rounding to the second takes it to midnight of 10000-01-01, so the range has
// to hold after rounding too.
const RefusedDate kRefusedDates[] = {
    {"BeforeTheFirst", -657435.0},
    {"PastTheLast", 2958466.0},
    {"RoundsPastTheLast", 2958466.0 - 0.2 * kSecond},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN()},
    {"Infinite", std::numeric_limits<double>::infinity()},
    {"MinusInfinite", -std::numeric_limits<double>::infinity()},
};

class RefusedDates : public ::testing::TestWithParam<RefusedDate> {};

TEST_P(RefusedDates, GiveFalseAndLeaveTheTime) {
    // Every field set here is non-zero, so a call that cleared the structure before failing would
    // be caught. Comparing bytes is sound because SYSTEMTIME is eight 16-bit fields without
    // padding.
    SYSTEMTIME st = Time(1234, 5, 6, 7, 8, 9, 10);
    const SYSTEMTIME before = st;
    EXPECT_EQ(VariantTimeToSystemTime(GetParam().date, &st), FALSE);
    EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedDates, ::testing::ValuesIn(kRefusedDates), CaseName{});

// Each call has a single null pointer and is otherwise valid, so the null is the only possible
// reason for FALSE.
TEST(Dates, NullPointersAreRefused) {
    const SYSTEMTIME st = Time(2000, 1, 1);
    DOUBLE date = 0;
    EXPECT_EQ(SystemTimeToVariantTime(nullptr, &date), FALSE);
    EXPECT_EQ(SystemTimeToVariantTime(&st, nullptr), FALSE);
    EXPECT_EQ(VariantTimeToSystemTime(0.0, nullptr), FALSE);
}

}  // namespace
