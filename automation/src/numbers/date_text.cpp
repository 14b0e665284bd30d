// SPDX-License-Identifier: MIT
// Dates read from text, one token at a time, in the forms date_text.h names,
// and written with snprintf. A reader that fails leaves the text where it
// found it, so that the next form is tried from the same place.
#include "numbers/date_text.h"

#include <cmath>
#include <cstdio>

#include "numbers/date_time.h"

namespace automation::detail {
namespace {

constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};

char16_t Lower(char16_t ch) noexcept { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; }

// Reading a date's text one token at a time.
class DateReader {
public:
    explicit DateReader(std::u16string_view text) noexcept : m_text(text) {}

    void SkipSpaces() noexcept {
        while (m_i < m_text.size() && (m_text[m_i] == u' ' || m_text[m_i] == u'\t')) {
            ++m_i;
        }
    }
    bool AtEnd() noexcept {
        SkipSpaces();
        return m_i == m_text.size();
    }
    bool Take(char16_t ch) noexcept {
        if (m_i < m_text.size() && m_text[m_i] == ch) {
            ++m_i;
            return true;
        }
        return false;
    }
    std::size_t Mark() const noexcept { return m_i; }
    void Rewind(std::size_t mark) noexcept { m_i = mark; }

    // A number of minDigits to maxDigits digits, or -1.
    int Number(std::size_t minDigits, std::size_t maxDigits) noexcept {
        std::size_t cDigits = 0;
        int value = 0;
        while (m_i < m_text.size() && cDigits < maxDigits && m_text[m_i] >= u'0' && m_text[m_i] <= u'9') {
            value = value * 10 + (m_text[m_i++] - u'0');
            ++cDigits;
        }
        const bool fMoreDigits = m_i < m_text.size() && m_text[m_i] >= u'0' && m_text[m_i] <= u'9';
        return cDigits >= minDigits && !fMoreDigits ? value : -1;
    }

    // An English month name or its first three letters, 1 to 12, or 0.
    int Month() noexcept {
        const std::size_t start = m_i;
        while (m_i < m_text.size() && Lower(m_text[m_i]) >= u'a' && Lower(m_text[m_i]) <= u'z') {
            ++m_i;
        }
        const std::u16string_view word = m_text.substr(start, m_i - start);
        for (std::size_t month = 0; month < std::size(kMonths); ++month) {
            if (Matches(word, kMonths[month])) {
                return static_cast<int>(month) + 1;
            }
        }
        m_i = start;
        return 0;
    }

    // "AM" or "PM" in any case: 0 for neither, 1 for AM, 2 for PM.
    int Meridiem() noexcept {
        SkipSpaces();
        if (m_i + 1 < m_text.size() && Lower(m_text[m_i + 1]) == u'm') {
            const char16_t first = Lower(m_text[m_i]);
            if (first == u'a' || first == u'p') {
                m_i += 2;
                return first == u'a' ? 1 : 2;
            }
        }
        return 0;
    }

private:
    static bool Matches(std::u16string_view word, std::string_view name) noexcept {
        if (word.size() != name.size() && word.size() != 3) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (Lower(word[i]) != static_cast<char16_t>(name[i])) {
                return false;
            }
        }
        return true;
    }

    std::u16string_view m_text;
    std::size_t m_i = 0;
};

// Each reader takes its part of a date's text into the fields of time it
// names, and leaves the others alone; it writes nothing when it fails.
bool ReadNumericDay(DateReader& reader, CivilTime& time) noexcept {
    const int first = reader.Number(1, 4);
    if (first >= 100 && reader.Take(u'-')) {  // ISO 8601
        const int month = reader.Number(2, 2);
        if (month >= 0 && reader.Take(u'-')) {
            const int day = reader.Number(2, 2);
            if (day >= 0) {
                time.year = first;
                time.month = month;
                time.day = day;
                return true;
            }
        }
    } else if (first >= 0 && reader.Take(u'/')) {  // M/D/YYYY
        const int day = reader.Number(1, 2);
        if (day >= 0 && reader.Take(u'/')) {
            const int year = reader.Number(3, 4);
            if (year >= 0) {
                time.year = year;
                time.month = first;
                time.day = day;
                return true;
            }
        }
    }
    return false;
}

bool ReadNamedDay(DateReader& reader, CivilTime& time) noexcept {
    int month = reader.Month();
    int day = -1;
    if (month != 0) {  // "Dec 20, 2026"
        reader.SkipSpaces();
        day = reader.Number(1, 2);
        reader.Take(u',');
    } else {  // "20 December 2026"
        day = reader.Number(1, 2);
        reader.SkipSpaces();
        month = reader.Month();
    }
    reader.SkipSpaces();
    const int year = reader.Number(3, 4);
    if (day < 0 || month == 0 || year < 0) {
        return false;
    }
    time.year = year;
    time.month = month;
    time.day = day;
    return true;
}

bool ReadTime(DateReader& reader, CivilTime& time) noexcept {
    int hour = reader.Number(1, 2);
    if (hour < 0 || !reader.Take(u':')) {
        return false;
    }
    const int minute = reader.Number(2, 2);
    const int second = reader.Take(u':') ? reader.Number(2, 2) : 0;
    const int meridiem = reader.Meridiem();
    if (minute < 0 || second < 0 || (meridiem != 0 && (hour < 1 || hour > 12))) {
        return false;
    }
    if (meridiem != 0) {
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return true;
}

// One reader's attempt: the reader is back where it started when it fails.
bool Attempt(bool (*read)(DateReader&, CivilTime&), DateReader& reader, CivilTime& time) noexcept {
    const std::size_t mark = reader.Mark();
    if (read(reader, time)) {
        return true;
    }
    reader.Rewind(mark);
    return false;
}

}  // namespace

std::optional<double> ParseDate(std::u16string_view text, DatePart part) noexcept {
    DateReader reader(text);
    reader.SkipSpaces();
    // Day zero at midnight stands for the part a text leaves out.
    CivilTime read{1899, 12, 30, 0, 0, 0, 0};
    const bool fDay = Attempt(ReadNumericDay, reader, read) || Attempt(ReadNamedDay, reader, read);
    if (fDay && !reader.Take(u'T')) {
        reader.SkipSpaces();
    }
    const bool fTime = Attempt(ReadTime, reader, read);
    if ((!fDay && !fTime) || !reader.AtEnd()) {
        return std::nullopt;
    }
    if (fDay && !DateOf(CivilTime{read.year, read.month, read.day, 0, 0, 0, 0})) {
        return std::nullopt;  // a date that does not exist, even where only the time is kept
    }
    CivilTime kept = read;
    if (part == DatePart::kTimeOnly) {
        kept.year = 1899;
        kept.month = 12;
        kept.day = 30;
    } else if (part == DatePart::kDateOnly) {
        kept.hour = kept.minute = kept.second = 0;
    }
    return DateOf(kept);
}

std::size_t FormatDate(double date, DatePart part, char* buffer) noexcept {
    const std::optional<CivilTime> time = CivilTimeOf(date);
    if (!time) {
        return 0;
    }
    const bool fMidnight = time->hour == 0 && time->minute == 0 && time->second == 0;
    const bool fDayZero = time->year == 1899 && time->month == 12 && time->day == 30;
    const bool fDate = part == DatePart::kDateOnly || (part == DatePart::kBoth && !fDayZero);
    const bool fTime = part == DatePart::kTimeOnly || (part == DatePart::kBoth && (!fMidnight || fDayZero));
    int cch = 0;
    if (fDate) {
        cch = std::snprintf(buffer, kDateTextSize, "%02d/%02d/%04d", time->month, time->day, time->year);
    }
    if (fTime) {
        cch += std::snprintf(buffer + cch, kDateTextSize - static_cast<std::size_t>(cch), "%s%02d:%02d:%02d",
                             fDate ? " " : "", time->hour, time->minute, time->second);
    }
    return static_cast<std::size_t>(cch);
}

}  // namespace automation::detail
