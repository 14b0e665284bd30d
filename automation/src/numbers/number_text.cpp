// SPDX-License-Identifier: MIT
// Numbers read from text and written as text: a general reader that keeps
// the significant digits and an exponent (ParseNumber), the roundings from
// it, the plain forms read at once (an integer, a short exact double, else
// from_chars), and the writers of integers, doubles and currency.
#include "numbers/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace automation::detail {
namespace {

// Past this exponent either way a number of at most kMaxDigits digits is
// beyond every type's range, or rounds to zero in every type: an exponent
// further out is held at it, which changes no result.
constexpr std::int64_t kExponentLimit = 100000;

// A written exponent's digits, however many, saturate here: far past the
// limit, with room below INT64_MAX for the places the digits add (one for
// each character of the text at most, far fewer than this in any memory).
constexpr std::int64_t kWrittenExponentMost = 100'000'000'000'000'000;

bool IsSpace(char16_t ch) noexcept { return ch == u' ' || ch == u'\t'; }
bool IsDigit(char16_t ch) noexcept { return ch >= u'0' && ch <= u'9'; }

std::u16string_view Trimmed(std::u16string_view text) noexcept {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Reading a number one character at a time.
class NumberReader {
public:
    explicit NumberReader(std::u16string_view text) noexcept : m_text(text) {}

    bool AtEnd() const noexcept { return m_i == m_text.size(); }
    char16_t Peek() const noexcept { return AtEnd() ? u'\0' : m_text[m_i]; }
    bool Take(char16_t ch) noexcept {
        if (Peek() != ch) {
            return false;
        }
        ++m_i;
        return true;
    }

    // A digit of the significand; fraction digits lower the exponent.
    void AddDigit(NumberText& number, char16_t ch, bool fFraction) noexcept {
        const char digit = static_cast<char>(ch - u'0');
        if (number.cDigits == 0 && digit == 0) {
            m_exponent -= fFraction ? 1 : 0;  // a leading zero
        } else if (number.cDigits < NumberText::kMaxDigits) {
            number.digits[number.cDigits++] = digit;
            m_exponent -= fFraction ? 1 : 0;
        } else {
            number.fMoreDigits = number.fMoreDigits || digit != 0;
            m_exponent += fFraction ? 0 : 1;
        }
        ++m_cDigitsSeen;
    }

    // The integer part, commas allowed between its digits.
    void ReadInteger(NumberText& number) noexcept {
        while (IsDigit(Peek()) || (Peek() == u',' && m_cDigitsSeen > 0 && NextIsDigit())) {
            if (!Take(u',')) {
                AddDigit(number, m_text[m_i++], false);
            }
        }
    }

    void ReadFraction(NumberText& number) noexcept {
        while (IsDigit(Peek())) {
            AddDigit(number, m_text[m_i++], true);
        }
    }

    bool ReadExponent() noexcept {
        if (!Take(u'E') && !Take(u'e')) {
            return true;
        }
        const bool fNegative = Take(u'-');
        if (!fNegative) {
            Take(u'+');
        }
        if (!IsDigit(Peek())) {
            return false;
        }
        std::int64_t exponent = 0;
        while (IsDigit(Peek())) {
            exponent = std::min(exponent * 10 + (m_text[m_i++] - u'0'), kWrittenExponentMost);
        }
        m_exponent += fNegative ? -exponent : exponent;
        return true;
    }

    std::size_t DigitsSeen() const noexcept { return m_cDigitsSeen; }

    // The power of ten of the last kept digit, held within the limit.
    int Exponent() const noexcept { return static_cast<int>(std::clamp(m_exponent, -kExponentLimit, kExponentLimit)); }

private:
    bool NextIsDigit() const noexcept { return m_i + 1 < m_text.size() && IsDigit(m_text[m_i + 1]); }

    std::u16string_view m_text;
    std::size_t m_i = 0;
    std::size_t m_cDigitsSeen = 0;
    std::int64_t m_exponent = 0;
};

// Rounds magnitude / 10^cDropped half to even, the dropped digits being
// digits[first, cDigits) and the sticky fMore.
bool RoundsUp(const NumberText& number, std::size_t first, std::uint64_t kept) noexcept {
    if (first >= number.cDigits) {
        return false;
    }
    const char lead = number.digits[first];
    if (lead != 5) {
        return lead > 5;
    }
    bool fAbove = number.fMoreDigits;
    for (std::size_t i = first + 1; i < number.cDigits && !fAbove; ++i) {
        fAbove = number.digits[i] != 0;
    }
    return fAbove || (kept & 1U) != 0;
}

std::size_t Finish(char* buffer, std::to_chars_result result) noexcept {
    return static_cast<std::size_t>(result.ptr - buffer);
}

}  // namespace

std::optional<NumberText> ParseNumber(std::u16string_view text) noexcept {
    NumberReader reader(Trimmed(text));
    NumberText number;
    number.fNegative = reader.Take(u'-');
    if (!number.fNegative) {
        reader.Take(u'+');
    }
    reader.ReadInteger(number);
    if (reader.Take(u'.')) {
        reader.ReadFraction(number);
    }
    if (reader.DigitsSeen() == 0 || !reader.ReadExponent() || !reader.AtEnd()) {
        return std::nullopt;
    }
    number.exponent = reader.Exponent();  // a zero's too: its scale
    if (number.cDigits == 0) {
        number.fNegative = false;
    }
    return number;
}

std::optional<Integral> RoundToIntegral(const NumberText& number, int scale) noexcept {
    // The digits that fall in the integer part, then zeros if the exponent asks.
    const long long cWhole = static_cast<long long>(number.cDigits) + number.exponent + scale;
    if (number.cDigits == 0 || cWhole < 0) {
        return Integral{false, 0};  // below a tenth: rounds to zero
    }
    if (cWhole > 20) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (long long i = 0; i < cWhole; ++i) {
        const unsigned digit = i < static_cast<long long>(number.cDigits) ? number.digits[i] : 0U;
        if (__builtin_mul_overflow(magnitude, 10U, &magnitude) ||
            __builtin_add_overflow(magnitude, digit, &magnitude)) {
            return std::nullopt;
        }
    }
    if (RoundsUp(number, static_cast<std::size_t>(cWhole), magnitude) &&
        __builtin_add_overflow(magnitude, 1U, &magnitude)) {
        return std::nullopt;
    }
    return Integral{number.fNegative && magnitude != 0, magnitude};
}

namespace {

// A text's units up to its length, or up to its NUL: one reader for the
// strings (which have a length) and the typed calls' texts (which end in a
// NUL).
template <bool kNulTerminated>
class PlainUnits {
public:
    explicit PlainUnits(std::u16string_view text) noexcept : m_p(text.data()), m_last(text.data() + text.size()) {}
    explicit PlainUnits(const char16_t* psz) noexcept : m_p(psz) {}

    bool AtEnd() const noexcept {
        if constexpr (kNulTerminated) {
            return *m_p == u'\0';
        } else {
            return m_p == m_last;
        }
    }
    char16_t Peek() const noexcept { return AtEnd() ? u'\0' : *m_p; }
    char16_t Next() noexcept { return *m_p++; }
    void Skip() noexcept { ++m_p; }
    const char16_t* Position() const noexcept { return m_p; }
    void SkipSpaces() noexcept {
        while (IsSpace(Peek())) {
            ++m_p;
        }
    }
    bool Take(char16_t ch) noexcept {
        if (Peek() != ch) {
            return false;
        }
        ++m_p;
        return true;
    }

private:
    const char16_t* m_p;
    const char16_t* m_last = nullptr;
};

// Reads digits into mantissa and returns how many there were; past 19 the
// mantissa wraps, and the caller declines the text.
template <bool kNulTerminated>
std::size_t ReadDigitsInto(PlainUnits<kNulTerminated>& units, std::uint64_t& mantissa) noexcept {
    // A unit is a digit when its distance above '0', unsigned, is at most 9.
    const char16_t* const pStart = units.Position();
    for (auto digit = static_cast<unsigned>(units.Peek() - u'0'); digit <= 9;
         digit = static_cast<unsigned>(units.Peek() - u'0')) {
        mantissa = mantissa * 10 + digit;
        units.Skip();
    }
    return static_cast<std::size_t>(units.Position() - pStart);
}

// Spaces, an optional '-', at most 18 digits, spaces, the end.
template <bool kNulTerminated>
std::optional<Integral> PlainInteger(PlainUnits<kNulTerminated> units) noexcept {
    units.SkipSpaces();
    const bool fNegative = units.Take(u'-');
    std::uint64_t magnitude = 0;
    const std::size_t cDigits = ReadDigitsInto(units, magnitude);
    units.SkipSpaces();
    if (cDigits == 0 || cDigits > 18 || !units.AtEnd()) {
        return std::nullopt;
    }
    return Integral{fNegative && magnitude != 0, magnitude};
}

// Spaces, an optional sign, at most 19 digits with an optional fraction
// and an exponent of at most four digits, spaces, the end: when the digits
// are an integer of at most 2^53 and the power of ten at most 22 either
// way, both are exact doubles, and one multiplication or division rounds
// the value correctly. Nothing for any other text.
template <bool kNulTerminated>
std::optional<double> ExactShortDouble(PlainUnits<kNulTerminated> units) noexcept {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMostPower = 22;
    units.SkipSpaces();
    const bool fNegative = units.Take(u'-');
    if (!fNegative) {
        units.Take(u'+');
    }
    std::uint64_t mantissa = 0;
    const std::size_t cWhole = ReadDigitsInto(units, mantissa);
    const std::size_t cFraction = units.Take(u'.') ? ReadDigitsInto(units, mantissa) : 0;
    if (cWhole + cFraction == 0 || cWhole + cFraction > 19 || mantissa > (std::uint64_t{1} << 53)) {
        return std::nullopt;
    }
    int power = -static_cast<int>(cFraction);
    if (units.Take(u'e') || units.Take(u'E')) {
        const bool fNegativeExponent = units.Take(u'-');
        if (!fNegativeExponent) {
            units.Take(u'+');
        }
        int exponent = 0;
        int cExponentDigits = 0;
        for (; IsDigit(units.Peek()) && cExponentDigits < 4; ++cExponentDigits) {
            exponent = exponent * 10 + (units.Next() - u'0');
        }
        if (cExponentDigits == 0) {
            return std::nullopt;
        }
        power += fNegativeExponent ? -exponent : exponent;
    }
    units.SkipSpaces();
    if (!units.AtEnd() || power < -kMostPower || power > kMostPower) {
        return std::nullopt;
    }
    const auto exact = static_cast<double>(mantissa);
    const double magnitude = power < 0 ? exact / kPowersOfTen[-power] : exact * kPowersOfTen[power];
    return fNegative ? -magnitude : magnitude;
}

// Spaces, a number of at most 40 characters that from_chars reads whole
// (a '+' before it dropped), spaces, the end.
template <bool kNulTerminated>
// Out of line: the slow path, kept apart from the short exact form.
[[gnu::noinline]] std::optional<double> DoubleByFromCharsSlowly(PlainUnits<kNulTerminated> units) noexcept {
    constexpr std::size_t kMost = 40;
    // The characters such a number may hold.
    static constexpr auto kNumberCharacters = [] {
        std::array<bool, 128> table{};
        for (const char ch : std::string_view("0123456789.-+eE")) {
            table[static_cast<unsigned char>(ch)] = true;
        }
        return table;
    }();
    units.SkipSpaces();
    if (units.Take(u'+') && (units.Peek() == u'-' || units.Peek() == u'+')) {
        return std::nullopt;  // a sign after the sign: not a number
    }
    char narrow[kMost];
    std::size_t cch = 0;
    for (char16_t ch = units.Peek(); ch != u'\0' && !IsSpace(ch); ch = units.Peek()) {
        if (cch == kMost || ch >= 128 || !kNumberCharacters[ch]) {
            return std::nullopt;
        }
        narrow[cch++] = static_cast<char>(units.Next());
    }
    units.SkipSpaces();
    if (cch == 0 || !units.AtEnd()) {
        return std::nullopt;
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(narrow, narrow + cch, value);
    if (result.ec != std::errc{} || result.ptr != narrow + cch) {
        return std::nullopt;
    }
    return value;
}

// The short exact form where it applies, else from_chars.
template <bool kNulTerminated>
std::optional<double> PlainDouble(PlainUnits<kNulTerminated> units) noexcept {
    if (const std::optional<double> exact = ExactShortDouble(units)) {
        return exact;
    }
    return DoubleByFromCharsSlowly(units);
}

}  // namespace

std::optional<Integral> ParsePlainInteger(std::u16string_view text) noexcept {
    return PlainInteger(PlainUnits<false>(text));
}

std::optional<double> ParsePlainDouble(std::u16string_view text) noexcept {
    return PlainDouble(PlainUnits<false>(text));
}

std::optional<Integral> ReadPlainInteger(const char16_t* psz) noexcept { return PlainInteger(PlainUnits<true>(psz)); }

std::optional<double> ReadPlainDouble(const char16_t* psz) noexcept { return PlainDouble(PlainUnits<true>(psz)); }

double ToDouble(const NumberText& number) noexcept {
    if (number.cDigits == 0) {
        return 0.0;
    }
    // The kept digits, a nonzero one after them for those dropped (so that
    // a tie breaks the right way), and the exponent.
    char text[NumberText::kMaxDigits + 16];
    std::size_t cch = 0;
    for (std::size_t i = 0; i < number.cDigits; ++i) {
        text[cch++] = static_cast<char>('0' + number.digits[i]);
    }
    int exponent = number.exponent;
    if (number.fMoreDigits) {
        text[cch++] = '1';
        --exponent;
    }
    text[cch++] = 'e';
    cch = Finish(text, std::to_chars(text + cch, text + sizeof text, exponent));
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, text + cch, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Past the largest double, or below the least: infinite, or zero.
        value = exponent > 0 ? HUGE_VAL : 0.0;
    }
    return number.fNegative ? -value : value;
}

std::size_t FormatSigned(std::int64_t value, char* buffer) noexcept {
    return Finish(buffer, std::to_chars(buffer, buffer + kNumberTextSize, value));
}

std::size_t FormatUnsigned(std::uint64_t value, char* buffer) noexcept {
    return Finish(buffer, std::to_chars(buffer, buffer + kNumberTextSize, value));
}

std::size_t FormatDouble(double value, int precision, char* buffer) noexcept {
    if (std::isnan(value) || std::isinf(value)) {
        const std::string_view word = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
        std::copy(word.begin(), word.end(), buffer);
        return word.size();
    }
    if (value == 0.0) {
        buffer[0] = '0';  // -0 too
        return 1;
    }
    const std::size_t cch =
        Finish(buffer, std::to_chars(buffer, buffer + kNumberTextSize, value, std::chars_format::general, precision));
    for (std::size_t i = 0; i < cch; ++i) {
        buffer[i] = buffer[i] == 'e' ? 'E' : buffer[i];
    }
    return cch;
}

std::size_t FormatCurrency(std::int64_t value, char* buffer) noexcept {
    constexpr std::uint64_t kUnit = 10000;
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::size_t cch = 0;
    if (value < 0) {
        buffer[cch++] = '-';
    }
    cch += FormatUnsigned(magnitude / kUnit, buffer + cch);
    std::uint64_t fraction = magnitude % kUnit;
    if (fraction != 0) {
        buffer[cch++] = '.';
        for (std::uint64_t place = kUnit / 10; fraction != 0; place /= 10) {
            buffer[cch++] = static_cast<char>('0' + fraction / place);
            fraction %= place;
        }
    }
    return cch;
}

bool IsWord(std::u16string_view text, std::string_view word) noexcept {
    text = Trimmed(text);
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char16_t ch = text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] + 32) : text[i];
        const char expected = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
        if (ch != static_cast<char16_t>(expected)) {
            return false;
        }
    }
    return true;
}

}  // namespace automation::detail
