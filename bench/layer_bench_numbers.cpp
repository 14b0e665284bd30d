// SPDX-License-Identifier: MIT
// Decimal arithmetic, numbers from and to text, and VariantChangeType,
// against the plain arithmetic and the C++ library's own, side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation.h"

namespace {

// ---------------------------------------------------------------------------
// Decimal arithmetic: VarDecAdd and VarDecMul over 1,024 pairs of operands
// such as money takes (up to 12 digits, 0 to 6 places, either sign), against
// the same sums and products on an unsigned __int128 with a scale and a
// sign, which checks the 96-bit range but rounds nothing.
// ---------------------------------------------------------------------------
// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef unsigned __int128 U128;
// NOLINTEND(modernize-use-using)

constexpr std::size_t kDecimalPairs = 1024;

// A value of mantissa / 10^scale with the sign held apart, as DECIMAL holds it: mantissa 12345,
// scale 2 and negative set stand for -123.45.
struct ScaledInt128 {
    U128 mantissa;
    int scale;
    bool negative;
};

// Generates 2,048 operands with a xorshift generator; benchmarks take elements 2 * i and 2 * i + 1
// as pair i. The start value is fixed, so each call returns the same sequence and both sides work
// on the same numbers. It must not be zero, as xorshift would then yield zeros for ever.
std::vector<ScaledInt128> DecimalOperands() {
    std::vector<ScaledInt128> operands;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < 2 * kDecimalPairs; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The remainder keeps the mantissa below 10^12, at most 12 digits. Scale and sign come
        // from higher bits of the same x: bits 40 and up reduced to 0 to 6, and bit 50.
        operands.push_back({x % 1000000000000ULL, static_cast<int>((x >> 40) % 7), ((x >> 50) & 1U) != 0});
    }
    return operands;
}

std::vector<DECIMAL> AsDecimals(const std::vector<ScaledInt128>& operands) {
    std::vector<DECIMAL> decimals;
    for (const ScaledInt128& operand : operands) {
        DECIMAL d{};
        // The low 64 bits hold the whole mantissa, since DecimalOperands stays below 10^12; the
        // high 32 bits remain zero from the initialiser. A larger mantissa would be cut off here.
        d.Lo64 = static_cast<ULONGLONG>(operand.mantissa);
        d.scale = static_cast<BYTE>(operand.scale);
        d.sign = operand.negative ? DECIMAL_NEG : BYTE{0};
        decimals.push_back(d);
    }
    return decimals;
}

// Indexed by the difference of two scales, so that difference must not exceed 9. DecimalOperands
// gives scales of 0 to 6, hence a difference of at most 6.
constexpr std::array<std::uint64_t, 10> kPowersOfTen = {1,      10,      100,      1000,      10000,
                                                        100000, 1000000, 10000000, 100000000, 1000000000};
// The first value that no longer fits DECIMAL's 96-bit mantissa.
constexpr U128 kDecimalLimit = U128{1} << 96;

// Brings both mantissas to the larger scale, then adds them if the signs agree or subtracts the
// smaller from the larger if they differ. For 1.5 + -0.25, 15 at scale 1 becomes 150 at scale 2,
// and 150 - 25 gives 125, which is 1.25. Returns false and leaves *pResult alone if the sum needs
// more than 96 bits.
bool AddInt128(const ScaledInt128& a, const ScaledInt128& b, ScaledInt128* pResult) {
    const int scale = std::max(a.scale, b.scale);
    const U128 x = a.mantissa * kPowersOfTen[static_cast<std::size_t>(scale - a.scale)];
    const U128 y = b.mantissa * kPowersOfTen[static_cast<std::size_t>(scale - b.scale)];
    ScaledInt128 r{0, scale, a.negative};
    if (a.negative == b.negative) {
        r.mantissa = x + y;
    } else if (x >= y) {
        // The mantissa is unsigned, so the larger one must come first or the difference would
        // wrap. The result takes the sign of the larger operand, which is already a's in this
        // branch.
        r.mantissa = x - y;
    } else {
        r.mantissa = y - x;
        r.negative = b.negative;
    }
    if (r.mantissa >= kDecimalLimit) {
        return false;
    }
    *pResult = r;
    return true;
}

// Multiplies the mantissas and adds the scales: 1.25 * -0.4 is 125 * 4 = 500 at scale 3, negative,
// so -0.500 with its trailing zeros kept. A product over 96 bits or 28 places is refused, not
// rounded. The benchmark's operands stay well inside: below 10^24, with at most 12 places.
bool MulInt128(const ScaledInt128& a, const ScaledInt128& b, ScaledInt128* pResult) {
    const ScaledInt128 r{a.mantissa * b.mantissa, a.scale + b.scale, a.negative != b.negative};
    if (r.mantissa >= kDecimalLimit || r.scale > 28) {
        return false;
    }
    *pResult = r;
    return true;
}

// Runs one of the VarDec functions over the pairs; the two used here share this signature. The
// operands are converted to DECIMAL before timing starts, and both the returned HRESULT and the
// result are made observable.
void DecimalLayer(benchmark::State& state, HRESULT (*call)(LPDECIMAL, LPDECIMAL, LPDECIMAL)) {
    std::vector<DECIMAL> operands = AsDecimals(DecimalOperands());
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDecimalPairs; ++i) {
            DECIMAL result{};
            benchmark::DoNotOptimize(call(&operands[2 * i], &operands[(2 * i) + 1], &result));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDecimalPairs));
}

// The counterpart of DecimalLayer, with the same loop, pairing and item count, so that the two
// differ in the arithmetic and the operand type. An item is one pair, 1,024 to an iteration.
void DecimalInt128(benchmark::State& state, bool (*op)(const ScaledInt128&, const ScaledInt128&, ScaledInt128*)) {
    std::vector<ScaledInt128> operands = DecimalOperands();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDecimalPairs; ++i) {
            ScaledInt128 result{};
            benchmark::DoNotOptimize(op(operands[2 * i], operands[(2 * i) + 1], &result));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDecimalPairs));
}

void BM_DecAdd_Layer(benchmark::State& state) { DecimalLayer(state, VarDecAdd); }
void BM_DecAdd_Int128(benchmark::State& state) { DecimalInt128(state, AddInt128); }
void BM_DecMul_Layer(benchmark::State& state) { DecimalLayer(state, VarDecMul); }
void BM_DecMul_Int128(benchmark::State& state) { DecimalInt128(state, MulInt128); }

BENCHMARK(BM_DecAdd_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecAdd_Int128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecMul_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecMul_Int128)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// Numbers from text and to text: the typed conversions against the C++
// library's own, over the same texts (short numbers, long ones, exponents);
// to text includes the string's allocation on both sides.
// ---------------------------------------------------------------------------
namespace {

constexpr std::array<std::string_view, 8> kRealTexts = {"3.5", "-0.125",  "123456.789012345", "1.5e-300",
                                                        "42",  "6.02e23", "-987654321.5",     "0.001"};
// Includes -2147483648, the least 32-bit value, whose magnitude is one more than a positive LONG
// can hold.
constexpr std::array<std::string_view, 8> kIntegerTexts = {"7",       "-42",   "123456",  "-2147483648",
                                                           "2147483", "99999", "-100000", "1000000000"};

// Widens each char to one UTF-16 unit, which is right for the ASCII texts above. The copies are
// u16strings because the layer's parsers take a pointer without a length and so need the
// terminator that c_str() supplies.
template <std::size_t n>
std::vector<std::u16string> Widened(const std::array<std::string_view, n>& texts) {
    std::vector<std::u16string> wide;
    wide.reserve(texts.size());
    for (const std::string_view text : texts) {
        wide.emplace_back(text.begin(), text.end());
    }
    return wide;
}

void BM_ParseR8_Layer(benchmark::State& state) {
    const std::vector<std::u16string> texts = Widened(kRealTexts);
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            DOUBLE d = 0;
            // The invariant locale fixes '.' as the decimal separator, so that the texts do not
            // depend on the user's settings.
            benchmark::DoNotOptimize(VarR8FromStr(text.c_str(), LOCALE_INVARIANT, 0, &d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_ParseR8_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view text : kRealTexts) {
            double d = 0;
            // from_chars takes the end of the text as a pointer, so the narrow views are read in
            // place, with no terminator and no widened copy.
            benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRealTexts.size()));
}

void BM_ParseI4_Layer(benchmark::State& state) {
    const std::vector<std::u16string> texts = Widened(kIntegerTexts);
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            LONG l = 0;
            benchmark::DoNotOptimize(VarI4FromStr(text.c_str(), LOCALE_INVARIANT, 0, &l));
            benchmark::DoNotOptimize(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_ParseI4_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view text : kIntegerTexts) {
            std::int32_t l = 0;
            benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), l));
            benchmark::DoNotOptimize(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kIntegerTexts.size()));
}

// Parses the texts into the numbers that the formatting benchmarks print, so parsing and
// formatting cover the same values. T is named by the caller and the array type is deduced. A text
// that did not parse would leave its value at zero, with no error reported.
template <typename T>
std::vector<T> ValuesOf(const auto& texts) {
    std::vector<T> values;
    values.reserve(texts.size());
    for (const std::string_view text : texts) {
        T value{};
        std::from_chars(text.data(), text.data() + text.size(), value);
        values.push_back(value);
    }
    return values;
}

void BM_FormatR8_Layer(benchmark::State& state) {
    const std::vector<double> values = ValuesOf<double>(kRealTexts);
    for (auto _ : state) {
        for (const double d : values) {
            BSTR bstr = nullptr;
            benchmark::DoNotOptimize(VarBstrFromR8(d, LOCALE_INVARIANT, 0, &bstr));
            // The caller owns the string that VarBstrFromR8 returns. Freeing it inside the loop
            // times the release as well, as ToCharsAndAllocate times its own free.
            SysFreeString(bstr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// The text in a block of its own, as a string would have it.
template <typename T, typename... Format>
void ToCharsAndAllocate(T value, Format... format) {
    // Room to spare for what is formatted here: a 32-bit integer takes at most 11 characters, and
    // a double with 15 significant digits in general form about twice that.
    char text[48];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, format...);
    const auto cch = static_cast<std::size_t>(result.ptr - text);
    // Two units ahead of the text and one behind it, the room that a BSTR takes for its 4-byte
    // length and its terminator. For "42" that is 5 units, 10 bytes, with the digits in units 2
    // and 3.
    auto* pwch = static_cast<char16_t*>(std::malloc((cch + 3) * sizeof(char16_t)));  // NOLINT(*-no-malloc)
    for (std::size_t i = 0; i < cch; ++i) {
        pwch[i + 2] = static_cast<char16_t>(text[i]);
    }
    // Makes the block observable; otherwise the compiler could drop the malloc, the copy and the
    // free together.
    benchmark::DoNotOptimize(pwch);
    std::free(pwch);  // NOLINT(*-no-malloc)
}

void BM_FormatR8_ToChars(benchmark::State& state) {
    const std::vector<double> values = ValuesOf<double>(kRealTexts);
    for (auto _ : state) {
        for (const double d : values) {
            // General form with 15 significant digits, enough to print the longest text in full:
            // 123456.789012345 has exactly 15.
            ToCharsAndAllocate(d, std::chars_format::general, 15);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_FormatI4_Layer(benchmark::State& state) {
    const std::vector<std::int32_t> values = ValuesOf<std::int32_t>(kIntegerTexts);
    for (auto _ : state) {
        for (const std::int32_t l : values) {
            BSTR bstr = nullptr;
            benchmark::DoNotOptimize(VarBstrFromI4(l, LOCALE_INVARIANT, 0, &bstr));
            SysFreeString(bstr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_FormatI4_ToChars(benchmark::State& state) {
    const std::vector<std::int32_t> values = ValuesOf<std::int32_t>(kIntegerTexts);
    for (auto _ : state) {
        for (const std::int32_t l : values) {
            // With no format arguments the pack is empty, and to_chars writes the integer in base
            // 10.
            ToCharsAndAllocate(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// VariantChangeType between two numeric types: a call's time, against a
// static_cast of the same values.
void BM_ChangeType_Layer(benchmark::State& state) {
    std::vector<VARIANT> sources(1024);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i].vt = VT_I4;
        // The largest value is 1023 * 7919 = 8,101,137, which fits a LONG and converts to a double
        // exactly.
        sources[i].lVal = static_cast<LONG>(i * 7919);
    }
    for (auto _ : state) {
        for (const VARIANT& source : sources) {
            // Has to be a valid VARIANT, because VariantChangeType clears its destination first;
            // zeroed, it is VT_EMPTY. A VT_R8 result owns no memory, so it needs no VariantClear
            // afterwards.
            VARIANT result{};
            benchmark::DoNotOptimize(VariantChangeType(&result, &source, 0, VT_R8));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}

void BM_ChangeType_Cast(benchmark::State& state) {
    std::vector<LONG> sources(1024);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i] = static_cast<LONG>(i * 7919);
    }
    for (auto _ : state) {
        for (const LONG l : sources) {
            auto d = static_cast<double>(l);
            // Observing each value separately keeps the compiler from dropping the casts or
            // turning the loop into vector conversions.
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}

}  // namespace

// These eight report in the default nanoseconds, as one iteration handles just eight texts; the
// two ChangeType benchmarks convert 1,024 values per iteration and report in microseconds.
BENCHMARK(BM_ParseR8_Layer);
BENCHMARK(BM_ParseR8_FromChars);
BENCHMARK(BM_ParseI4_Layer);
BENCHMARK(BM_ParseI4_FromChars);
BENCHMARK(BM_FormatR8_Layer);
BENCHMARK(BM_FormatR8_ToChars);
BENCHMARK(BM_FormatI4_Layer);
BENCHMARK(BM_FormatI4_ToChars);
BENCHMARK(BM_ChangeType_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeType_Cast)->Unit(benchmark::kMicrosecond);
