// SPDX-License-Identifier: MIT
// The decimal and currency calls and the decimal conversions, call by call:
// typical values, each edge of the range and one past it, halves rounded
// both ways, negative zero, scales 0 and 28, and invalid input. Values are
// written as text and read with DecimalFromText (itself checked against
// raw fields below); results are compared as DecimalToText gives them,
// which shows the scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "numbers/decimal.h"

namespace {

using automation::detail::DecimalStatus;

constexpr const char* kMax = "79228162514264337593543950335";     // 2^96 - 1
constexpr const char* kMin28 = "0.0000000000000000000000000001";  // 10^-28
// Put into results before a call that may fail. It is no case's expected value on success, so
// finding it afterwards means the call wrote nothing.
constexpr const char* kUntouched = "424.242";

// Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that returns a
// value; the test goes on with whatever value the failed parse gave.
DECIMAL Dec(const std::string& text) {
    const auto parsed = automation::detail::DecimalFromText(text);
    EXPECT_TRUE(parsed.Ok()) << text;
    return parsed.value;
}

// An invalid decimal gives "<invalid>" rather than a failure of its own, so the comparison in the
// caller fails and shows it. The view is copied into a string, since the buffer behind it is
// local.
std::string Text(const DECIMAL& d) {
    const auto text = automation::detail::DecimalToText(d);
    return text.Ok() ? std::string(text.value.View()) : "<invalid>";
}

// Sets the fields directly, without the parser and without checks, so the text conversions can be
// tested without relying on one another. It can also build a zero with its sign bit set.
DECIMAL Raw(std::uint32_t hi, std::uint64_t lo, int scale, bool negative) {
    DECIMAL d{};
    d.Hi32 = hi;
    d.Lo64 = lo;
    d.scale = static_cast<BYTE>(scale);
    d.sign = negative ? DECIMAL_NEG : BYTE{0};
    return d;
}

// The invalid forms of a valid decimal: scale 29, a reserved field, a
// stray sign bit.
std::vector<DECIMAL> InvalidForms() {
    // Each form starts from a valid 1 and breaks one field. The sign byte 0x81 is the normal
    // negative sign 0x80 with a stray bit 0, and scale 255 is the largest the byte can hold.
    DECIMAL scale = Dec("1");
    scale.scale = 29;
    DECIMAL reserved = Dec("1");
    reserved.wReserved = 1;
    DECIMAL sign = Dec("1");
    sign.sign = 0x81;
    DECIMAL high = Dec("1");
    high.scale = 255;
    return {scale, reserved, sign, high};
}

// The operands are kept as text, so that a row shows the scale it tests: "1.0" and "1" are equal
// in value but are different decimals.
struct BinaryCase {
    const char* left;
    const char* right;
    HRESULT hr;
    const char* expected;  // the untouched result when hr fails
};

using BinaryCall = HRESULT (*)(LPDECIMAL, LPDECIMAL, LPDECIMAL);

// Runs the rows through one of the binary calls. Status and result are both checked for each row,
// so a failing row must also leave the result as it was. Results are compared as text, which makes
// "3.0" differ from "3".
void ExpectBinary(BinaryCall call, const std::vector<BinaryCase>& cases) {
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " and " + c.right);
        DECIMAL left = Dec(c.left);
        DECIMAL right = Dec(c.right);
        DECIMAL result = Dec(kUntouched);
        EXPECT_EQ(call(&left, &right, &result), c.hr);
        EXPECT_EQ(Text(result), c.expected);
    }
}

// Checks what the binary calls share: a null in each of the three places and each invalid form on
// either side.
void ExpectBinaryRefusals(BinaryCall call) {
    DECIMAL one = Dec("1");
    DECIMAL result = Dec(kUntouched);
    EXPECT_EQ(call(nullptr, &one, &result), E_INVALIDARG);
    EXPECT_EQ(call(&one, nullptr, &result), E_INVALIDARG);
    EXPECT_EQ(call(&one, &one, nullptr), E_INVALIDARG);
    // Taken by value because the calls want pointers to non-const decimals.
    for (DECIMAL bad : InvalidForms()) {
        EXPECT_EQ(call(&bad, &one, &result), E_INVALIDARG);
        EXPECT_EQ(call(&one, &bad, &result), E_INVALIDARG);
    }
    // One check after all the refusals is enough, as none of these calls may write to the result.
    EXPECT_EQ(Text(result), kUntouched);
}

TEST(DecimalAdd, Table) {
    // A sum has the larger scale unless its mantissa would pass 2^96 - 1; then places are dropped
    // and the rest is rounded half to even. 10 + 10^-28 would need the mantissa 10^29 + 1, so it
    // falls to scale 27. There 0.0000000000000000000000000015 is 1.5 last places and becomes 2,
    // 2.5 becomes 2 as well, and 2.6 becomes 3. With the maximum, 0.4 is rounded away while 0.5 is
    // a tie on an odd digit, rounds up and overflows.
    ExpectBinary(VarDecAdd, {
                                {"1.5", "2.25", S_OK, "3.75"},
                                {"1.10", "2.2", S_OK, "3.30"},  // the larger scale
                                {"-1", "1", S_OK, "0"},         // zero has no sign
                                {"-1.00", "1", S_OK, "0.00"},
                                {"-0", "-0", S_OK, "0"},
                                {"-2", "0.5", S_OK, "-1.5"},
                                {kMax, "0", S_OK, kMax},
                                {kMax, "1", DISP_E_OVERFLOW, kUntouched},
                                {"-79228162514264337593543950335", "-1", DISP_E_OVERFLOW, kUntouched},
                                {kMax, "0.4", S_OK, kMax},                   // rounded to scale 0
                                {kMax, "0.5", DISP_E_OVERFLOW, kUntouched},  // ...335.5 rounds up, past 2^96
                                {"79228162514264337593543950334", "0.5", S_OK, "79228162514264337593543950334"},
                                {kMin28, kMin28, S_OK, "0.0000000000000000000000000002"},
                                {"1", kMin28, S_OK, "1.0000000000000000000000000001"},
                                {"10", kMin28, S_OK, "10.000000000000000000000000000"},  // 30 digits: scale 27
                                {"10", "0.0000000000000000000000000005", S_OK, "10.000000000000000000000000000"},
                                {"10", "0.0000000000000000000000000015", S_OK, "10.000000000000000000000000002"},
                                {"10", "0.0000000000000000000000000025", S_OK, "10.000000000000000000000000002"},
                                {"10", "0.0000000000000000000000000026", S_OK, "10.000000000000000000000000003"},
                            });
    ExpectBinaryRefusals(VarDecAdd);
}

TEST(DecimalSub, Table) {
    // Subtracting a negative number is an addition of magnitudes: -1 less
    // -79228162514264337593543950334 is one below that magnitude and fits, while the lowest value
    // less 1 does not. Equal operands give a zero without a sign, even at the maximum.
    ExpectBinary(VarDecSub, {
                                {"1", "0.1", S_OK, "0.9"},
                                {"0.1", "1", S_OK, "-0.9"},
                                {"5", "5", S_OK, "0"},
                                {"-0", "0", S_OK, "0"},
                                {"-79228162514264337593543950335", "1", DISP_E_OVERFLOW, kUntouched},
                                {kMax, kMax, S_OK, "0"},
                                {"-1", "-79228162514264337593543950334", S_OK, "79228162514264337593543950333"},
                                {"1", kMin28, S_OK, "0.9999999999999999999999999999"},
                            });
    ExpectBinaryRefusals(VarDecSub);
}

TEST(DecimalMul, Table) {
    // The scales are added and then cut to 28, with the digits beyond rounded half to even: 15 *
    // 10^-28 times 0.1 is 1.5 last places and gives 2. 2^32 squared is 2^64, the first value that
    // needs Hi32, and 2^48 squared is 2^96, one past the largest mantissa. In the last row the
    // product's digits do not fit at scale 28, so it is given at scale 27 with nothing lost.
    ExpectBinary(VarDecMul, {
                                {"1.5", "2", S_OK, "3.0"},  // the sum of the scales
                                {"-1.5", "1.5", S_OK, "-2.25"},
                                {"-1.5", "-1.5", S_OK, "2.25"},
                                {"0", "-1", S_OK, "0"},
                                {"-0.00", "5.0", S_OK, "0.000"},
                                {kMin28, "0.1", S_OK, "0.0000000000000000000000000000"},  // 1e-29: scale 28
                                {"0.0000000000000000000000000005", "0.1", S_OK, "0.0000000000000000000000000000"},
                                {"0.0000000000000000000000000015", "0.1", S_OK, "0.0000000000000000000000000002"},
                                {"1.0000000000000000000000000000", "1.0", S_OK, "1.0000000000000000000000000000"},
                                {kMax, "1", S_OK, kMax},
                                {kMax, "2", DISP_E_OVERFLOW, kUntouched},
                                {kMax, "0.5", S_OK, "39614081257132168796771975168"},  // ...167.5 to even
                                {"4294967296", "4294967296", S_OK, "18446744073709551616"},
                                {"281474976710656", "281474976710656", DISP_E_OVERFLOW, kUntouched},  // 2^96
                                {"0.3333333333333333333333333333", "3", S_OK, "0.9999999999999999999999999999"},
                                {"7.9228162514264337593543950335", "10", S_OK, "79.228162514264337593543950335"},
                            });
    ExpectBinaryRefusals(VarDecMul);
}

TEST(DecimalDiv, Table) {
    // An inexact quotient gets as many places as fit, at most 28. 10 / 3 has 28, but 100 / 3 would
    // need a mantissa of 3.3 * 10^29 for that, so it has 27. An exact quotient takes the shortest
    // form, which is why 1.00 / 1 is "1". Zero divided by zero is a division by zero too, so the
    // divisor has to be looked at before the dividend. 1 divided by the maximum is about 1.3 *
    // 10^-29 and rounds to zero, keeping its 28 places because it is inexact.
    ExpectBinary(VarDecDiv, {
                                {"1", "3", S_OK, "0.3333333333333333333333333333"},
                                {"2", "3", S_OK, "0.6666666666666666666666666667"},
                                {"10", "3", S_OK, "3.3333333333333333333333333333"},
                                {"100", "3", S_OK, "33.333333333333333333333333333"},
                                {"1", "7", S_OK, "0.1428571428571428571428571429"},
                                {"1.00", "1", S_OK, "1"},  // exact quotients: trailing zeros stripped
                                {"1", "4", S_OK, "0.25"},
                                {"10", "2", S_OK, "5"},
                                {"100", "0.01", S_OK, "10000"},
                                {"7", "7", S_OK, "1"},
                                {"-6", "3", S_OK, "-2"},
                                {"-6", "-3", S_OK, "2"},
                                {"0", "5", S_OK, "0"},
                                {"-0.00", "5", S_OK, "0"},
                                {"1", "0", DISP_E_DIVBYZERO, kUntouched},
                                {"0", "-0.00", DISP_E_DIVBYZERO, kUntouched},
                                {kMax, "1", S_OK, kMax},
                                {kMax, "0.1", DISP_E_OVERFLOW, kUntouched},
                                {kMax, "2", S_OK, "39614081257132168796771975168"},
                                {kMin28, "2", S_OK, "0.0000000000000000000000000000"},  // 5e-29 to even
                                {"0.0000000000000000000000000003", "2", S_OK, "0.0000000000000000000000000002"},
                                {"1", kMax, S_OK, "0.0000000000000000000000000000"},
                                {"1", "0.0000000000000000000000000003", S_OK, "3333333333333333333333333333.3"},
                            });
    ExpectBinaryRefusals(VarDecDiv);
}

TEST(DecimalCmp, Table) {
    struct Case {
        const char* left;
        const char* right;
        HRESULT hr;
    };
    // Values are compared and not fields, so scales must not matter: 10000000000 equals itself
    // written with 18 zeros after the point. In the row next to the last, the right side would
    // need the mantissa 2^96 at scale 28, so the parser rounds it to
    // 7.922816251426433759354395034, which is still the larger.
    const Case cases[] = {
        {"1", "1.0", VARCMP_EQ},
        {"-0", "0", VARCMP_EQ},
        {"-0.00", "0", VARCMP_EQ},
        {"-1", "1", VARCMP_LT},
        {"1", "-1", VARCMP_GT},
        {"-2", "-1", VARCMP_LT},
        {"2", "1.9999999999999999999999999999", VARCMP_GT},
        {kMax, "-79228162514264337593543950335", VARCMP_GT},
        {kMax, kMax, VARCMP_EQ},
        {kMin28, "0", VARCMP_GT},
        {"-0.0000000000000000000000000001", "-0", VARCMP_LT},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950336", VARCMP_LT},
        {"10000000000", "10000000000.000000000000000000", VARCMP_EQ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " and " + c.right);
        DECIMAL left = Dec(c.left);
        DECIMAL right = Dec(c.right);
        EXPECT_EQ(VarDecCmp(&left, &right), c.hr);
    }
    DECIMAL one = Dec("1");
    // A refusal is an error code, apart from the three outcomes, so a caller has to check for
    // failure before reading the order out of the result.
    EXPECT_EQ(VarDecCmp(nullptr, &one), E_INVALIDARG);
    EXPECT_EQ(VarDecCmp(&one, nullptr), E_INVALIDARG);
    for (DECIMAL bad : InvalidForms()) {
        EXPECT_EQ(VarDecCmp(&bad, &one), E_INVALIDARG);
        EXPECT_EQ(VarDecCmp(&one, &bad), E_INVALIDARG);
    }
}

TEST(DecimalCmp, ConstantsHaveThePlatformsValues) {
    // The numbers are fixed by the platform, and callers may depend on them. The outcomes are not
    // negative, zero and positive: less is 0, the same number as S_OK, and equal is 1.
    EXPECT_EQ(VARCMP_LT, 0);
    EXPECT_EQ(VARCMP_EQ, 1);
    EXPECT_EQ(VARCMP_GT, 2);
    EXPECT_EQ(VARCMP_NULL, 3);
    // HRESULT is signed and failure codes have the top bit set, so the cast makes the comparison
    // an unsigned one.
    EXPECT_EQ(static_cast<std::uint32_t>(DISP_E_DIVBYZERO), 0x80020012U);
}

TEST(DecimalRound, Table) {
    struct Case {
        const char* in;
        int places;
        HRESULT hr;
        const char* expected;
    };
    // Halves go to the even neighbour on both sides of zero, but only exact halves: 2.25 to one
    // place is 2.2, while 2.251 is past the half and gives 2.3. Asking for more places than there
    // are adds no zeros, so 1.5 to 5 places stays 1.5. A result that rounds to zero loses its
    // sign, and a negative number of places is refused with the result untouched.
    const Case cases[] = {
        {"2.5", 0, S_OK, "2"},
        {"3.5", 0, S_OK, "4"},
        {"-2.5", 0, S_OK, "-2"},
        {"-3.5", 0, S_OK, "-4"},
        {"2.25", 1, S_OK, "2.2"},
        {"2.35", 1, S_OK, "2.4"},
        {"2.251", 1, S_OK, "2.3"},
        {"2.249", 1, S_OK, "2.2"},
        {"1.5", 5, S_OK, "1.5"},  // fewer places: as it is
        {"1.50", 2, S_OK, "1.50"},
        {"-0.4", 0, S_OK, "0"},
        {"-0.000", 1, S_OK, "0.0"},
        {"0.0000000000000000000000000005", 27, S_OK, "0.000000000000000000000000000"},
        {"0.0000000000000000000000000015", 27, S_OK, "0.000000000000000000000000002"},
        {"7.9228162514264337593543950335", 0, S_OK, "8"},
        {"7.9228162514264337593543950335", 28, S_OK, "7.9228162514264337593543950335"},
        {"7.9228162514264337593543950335", 27, S_OK, "7.922816251426433759354395034"},
        {kMax, 0, S_OK, kMax},
        {"1.5", -1, E_INVALIDARG, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + std::to_string(c.places));
        DECIMAL in = Dec(c.in);
        DECIMAL result = Dec(kUntouched);
        EXPECT_EQ(VarDecRound(&in, c.places, &result), c.hr);
        EXPECT_EQ(Text(result), c.expected);
    }
    DECIMAL one = Dec("1");
    EXPECT_EQ(VarDecRound(nullptr, 0, &one), E_INVALIDARG);
    EXPECT_EQ(VarDecRound(&one, 0, nullptr), E_INVALIDARG);
    for (DECIMAL bad : InvalidForms()) {
        EXPECT_EQ(VarDecRound(&bad, 0, &one), E_INVALIDARG);
    }
}

// There is no status column, because the unary calls are expected to succeed for each valid
// decimal.
struct UnaryCase {
    const char* in;
    const char* expected;
};

// Checks the rows of one unary call and then its refusals of null and of the invalid forms, as
// ExpectBinary and ExpectBinaryRefusals do together for the binary calls.
void ExpectUnary(HRESULT (*call)(LPDECIMAL, LPDECIMAL), const std::vector<UnaryCase>& cases) {
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(c.in);
        DECIMAL in = Dec(c.in);
        DECIMAL result = Dec(kUntouched);
        EXPECT_EQ(call(&in, &result), S_OK);
        EXPECT_EQ(Text(result), c.expected);
        // Looks at the fields because the text cannot show this: DecimalToText writes a zero with
        // a sign bit as plain "0".
        EXPECT_TRUE(result.sign == 0 || result.Lo64 != 0 || result.Hi32 != 0) << "a zero with a sign";
    }
    DECIMAL one = Dec("1");
    DECIMAL result = Dec(kUntouched);
    EXPECT_EQ(call(nullptr, &result), E_INVALIDARG);
    EXPECT_EQ(call(&one, nullptr), E_INVALIDARG);
    for (DECIMAL bad : InvalidForms()) {
        EXPECT_EQ(call(&bad, &result), E_INVALIDARG);
    }
    EXPECT_EQ(Text(result), kUntouched);
}

TEST(DecimalNeg, Table) {
    // The sign is kept apart from the mantissa, so the range is symmetric and negating the maximum
    // cannot overflow, unlike the lowest value of a two's complement integer.
    ExpectUnary(VarDecNeg, {{"1.5", "-1.5"},
                            {"-1.5", "1.5"},
                            {"0", "0"},
                            {"-0", "0"},
                            {"0.00", "0.00"},
                            {kMax, "-79228162514264337593543950335"},
                            {kMin28, "-0.0000000000000000000000000001"}});
}

TEST(DecimalAbs, Table) {
    ExpectUnary(VarDecAbs, {{"-1.5", "1.5"}, {"1.5", "1.5"}, {"-0", "0"}, {"-79228162514264337593543950335", kMax}});
}

TEST(DecimalFix, Table) {
    // Fix drops the fraction and so moves toward zero: -1.5 gives -1, and -0.5 gives a zero that
    // must have no sign. The scale becomes 0, so 2.0 comes back as "2".
    ExpectUnary(VarDecFix, {{"1.5", "1"},
                            {"-1.5", "-1"},
                            {"-0.5", "0"},
                            {"2.0", "2"},
                            {"1.9999999999999999999999999999", "1"},
                            {"-7.9228162514264337593543950335", "-7"},
                            {kMax, kMax}});
}

TEST(DecimalInt, Table) {
    // Int goes down to the next lower whole number. It parts from Fix for negative values with a
    // fraction: -1.5 gives -2, and even -10^-28 gives -1, while the whole number -2.0 stays -2.
    ExpectUnary(VarDecInt, {{"1.5", "1"},
                            {"-1.5", "-2"},
                            {"-0.5", "-1"},
                            {"-2.0", "-2"},
                            {"-0.0000000000000000000000000001", "-1"},
                            {"0.0000000000000000000000000001", "0"},
                            {"-79228162514264337593543950335", "-79228162514264337593543950335"}});
}

// All three pointers name the same decimal, so a call that writes part of its result before it has
// read both operands would fail here. The value goes from 1.5 to 3.0, then to 9.00 as the scales
// add up, and then to 1 because an exact quotient drops its zeros.
TEST(DecimalCalls, ResultMayBeAnOperand) {
    DECIMAL d = Dec("1.5");
    EXPECT_EQ(VarDecAdd(&d, &d, &d), S_OK);
    EXPECT_EQ(Text(d), "3.0");
    EXPECT_EQ(VarDecMul(&d, &d, &d), S_OK);
    EXPECT_EQ(Text(d), "9.00");
    EXPECT_EQ(VarDecDiv(&d, &d, &d), S_OK);
    EXPECT_EQ(Text(d), "1");
}

// ---------------------------------------------------------------------------
// Currency
// ---------------------------------------------------------------------------
CY Cy(std::int64_t units) {
    // The argument counts ten-thousandths and not whole units of currency: Cy(15000) is 1.5.
    CY cy{};
    cy.int64 = units;
    return cy;
}

// As an amount this is 922337203685477.5807. The lowest amount is one ten-thousandth further from
// zero, so negating it does not fit.
constexpr std::int64_t kCyMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kCyMin = std::numeric_limits<std::int64_t>::min();

TEST(CurrencyAdd, Table) {
    struct Case {
        std::int64_t left, right;
        HRESULT hr;
        std::int64_t expected;
    };
    // The expected 42 in the overflow rows is the value the result held before the call, so these
    // rows also check that nothing was written. The lowest and highest amounts add up to -1, which
    // shows that large operands alone are no overflow.
    const Case cases[] = {
        {15000, 22500, S_OK, 37500},      {-15000, 15000, S_OK, 0},          {kCyMax, 0, S_OK, kCyMax},
        {kCyMax, 1, DISP_E_OVERFLOW, 42}, {kCyMin, -1, DISP_E_OVERFLOW, 42}, {kCyMin, kCyMax, S_OK, -1},
    };
    for (const Case& c : cases) {
        CY result = Cy(42);
        EXPECT_EQ(VarCyAdd(Cy(c.left), Cy(c.right), &result), c.hr) << c.left << " + " << c.right;
        EXPECT_EQ(result.int64, c.expected) << c.left << " + " << c.right;
    }
    EXPECT_EQ(VarCyAdd(Cy(1), Cy(1), nullptr), E_INVALIDARG);
}

TEST(CurrencyMul, Table) {
    struct Case {
        std::int64_t left, right;
        HRESULT hr;
        std::int64_t expected;
    };
    // The product of the two counts is divided by 10000 and rounded half to even: 3 * 5000 is
    // 15000, or 1.5 units, and gives 2, while 1 * 5000 is 0.5 and gives 0. The maximum times 10000
    // is far past 64 bits before the division, though the result is the maximum again, so the
    // product has to be formed in a wider type.
    const Case cases[] = {
        {15000, 15000, S_OK, 22500},            // 1.5 * 1.5
        {1, 5000, S_OK, 0},                     // 0.00005 to even
        {3, 5000, S_OK, 2},                     // 0.00015
        {-3, 5000, S_OK, -2},                   //
        {1, 5001, S_OK, 1},                     //
        {kCyMax, 10000, S_OK, kCyMax},          // times one
        {kCyMin, 10000, S_OK, kCyMin},          //
        {kCyMax, 20000, DISP_E_OVERFLOW, 42},   //
        {kCyMin, -10000, DISP_E_OVERFLOW, 42},  // -min is past max
        {kCyMax, kCyMax, DISP_E_OVERFLOW, 42},  //
        {0, kCyMin, S_OK, 0},                   //
    };
    for (const Case& c : cases) {
        CY result = Cy(42);
        EXPECT_EQ(VarCyMul(Cy(c.left), Cy(c.right), &result), c.hr) << c.left << " * " << c.right;
        EXPECT_EQ(result.int64, c.expected) << c.left << " * " << c.right;
    }
    EXPECT_EQ(VarCyMul(Cy(1), Cy(1), nullptr), E_INVALIDARG);
}

TEST(CurrencyCmp, Table) {
    EXPECT_EQ(VarCyCmp(Cy(1), Cy(2)), VARCMP_LT);
    EXPECT_EQ(VarCyCmp(Cy(2), Cy(2)), VARCMP_EQ);
    // The difference of these two does not fit 64 bits and would wrap to -1, the wrong order, so
    // the amounts have to be compared directly and not subtracted.
    EXPECT_EQ(VarCyCmp(Cy(kCyMax), Cy(kCyMin)), VARCMP_GT);
    EXPECT_EQ(VarCyCmp(Cy(kCyMin), Cy(kCyMax)), VARCMP_LT);
}

TEST(CurrencyRound, Table) {
    struct Case {
        std::int64_t in;
        int places;
        HRESULT hr;
        std::int64_t expected;
    };
    // The places count digits after the point, and an amount has four, so from 4 upward nothing
    // changes. To 2 places, 12250 is 122.5 hundreds and goes to the even 12200, while 12350 goes
    // to 12400. Rounding can also leave the range: the maximum to 3 places would end in 5810, past
    // 5807, but the amount five units lower ends in 5802 and goes down to 5800.
    const Case cases[] = {
        {12345, 2, S_OK, 12300},           {12350, 2, S_OK, 12400}, {12250, 2, S_OK, 12200},
        {-12350, 2, S_OK, -12400},         {25000, 0, S_OK, 20000}, {35000, 0, S_OK, 40000},
        {12345, 4, S_OK, 12345},           {12345, 9, S_OK, 12345}, {kCyMax, 4, S_OK, kCyMax},
        {kCyMax, 0, DISP_E_OVERFLOW, 42},   // 922337203685477.5807 rounds up past the range
        {kCyMin, 0, DISP_E_OVERFLOW, 42},   //
        {kCyMax, 3, DISP_E_OVERFLOW, 42},   // ...477.581 is past the range
        {kCyMax - 5, 3, S_OK, kCyMax - 7},  // ...477.5802 gives ...477.580
        {12345, -1, E_INVALIDARG, 42},
    };
    for (const Case& c : cases) {
        CY result = Cy(42);
        EXPECT_EQ(VarCyRound(Cy(c.in), c.places, &result), c.hr) << c.in << " to " << c.places;
        EXPECT_EQ(result.int64, c.expected) << c.in << " to " << c.places;
    }
    EXPECT_EQ(VarCyRound(Cy(1), 0, nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The conversions
// ---------------------------------------------------------------------------
TEST(DecimalConversions, ToInt64) {
    struct Case {
        const char* in;
        DecimalStatus status;
        std::int64_t expected;
    };
    // Rounding comes before the range check. 9223372036854775807.5 is a tie that goes to the even
    // 9223372036854775808 and overflows, while -9223372036854775808.5 goes back to the even lowest
    // value and fits. A conversion that fails has the value 0.
    const Case cases[] = {
        {"2.5", DecimalStatus::kOk, 2},
        {"3.5", DecimalStatus::kOk, 4},
        {"-2.5", DecimalStatus::kOk, -2},
        {"-0.5", DecimalStatus::kOk, 0},
        {"9223372036854775807", DecimalStatus::kOk, kCyMax},
        {"9223372036854775807.4", DecimalStatus::kOk, kCyMax},
        {"9223372036854775807.5", DecimalStatus::kOverflow, 0},
        {"9223372036854775808", DecimalStatus::kOverflow, 0},
        {"-9223372036854775808", DecimalStatus::kOk, kCyMin},
        {"-9223372036854775808.5", DecimalStatus::kOk, kCyMin},  // to even
        {"-9223372036854775808.6", DecimalStatus::kOverflow, 0},
        {kMax, DecimalStatus::kOverflow, 0},
        {"0.0000000000000000000000000001", DecimalStatus::kOk, 0},
    };
    for (const Case& c : cases) {
        const auto result = automation::detail::DecimalToInt64(Dec(c.in));
        EXPECT_EQ(result.status, c.status) << c.in;
        EXPECT_EQ(result.value, c.expected) << c.in;
    }
    // The status alone is compared here; the value that goes with an invalid decimal is left open.
    for (const DECIMAL& bad : InvalidForms()) {
        EXPECT_EQ(automation::detail::DecimalToInt64(bad).status, DecimalStatus::kInvalid);
    }
}

TEST(DecimalConversions, ToUint64) {
    struct Case {
        const char* in;
        DecimalStatus status;
        std::uint64_t expected;
    };
    // The sign is judged after rounding: -0.5 becomes 0 and is accepted, while -0.6 becomes -1 and
    // overflows. At the top, the half above 18446744073709551614 goes back down to that even
    // number, and the half above ...615 goes up and out of the range.
    const Case cases[] = {
        {"18446744073709551615", DecimalStatus::kOk, std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551614.5", DecimalStatus::kOk, std::numeric_limits<std::uint64_t>::max() - 1},
        {"18446744073709551615.5", DecimalStatus::kOverflow, 0},
        {"18446744073709551616", DecimalStatus::kOverflow, 0},
        {"-0.5", DecimalStatus::kOk, 0},
        {"-0", DecimalStatus::kOk, 0},
        {"-0.6", DecimalStatus::kOverflow, 0},
        {"-1", DecimalStatus::kOverflow, 0},
        {"1.5", DecimalStatus::kOk, 2},
    };
    for (const Case& c : cases) {
        const auto result = automation::detail::DecimalToUint64(Dec(c.in));
        EXPECT_EQ(result.status, c.status) << c.in;
        EXPECT_EQ(result.value, c.expected) << c.in;
    }
}

TEST(DecimalConversions, FromIntegers) {
    // The lowest value is the hard one: its magnitude 2^63 is not an int64, so it cannot be had by
    // negating the argument in its own type.
    EXPECT_EQ(Text(automation::detail::DecimalFromInt64(kCyMin)), "-9223372036854775808");
    EXPECT_EQ(Text(automation::detail::DecimalFromInt64(kCyMax)), "9223372036854775807");
    EXPECT_EQ(Text(automation::detail::DecimalFromInt64(0)), "0");
    EXPECT_EQ(Text(automation::detail::DecimalFromInt64(-1)), "-1");
    EXPECT_EQ(Text(automation::detail::DecimalFromUint64(std::numeric_limits<std::uint64_t>::max())),
              "18446744073709551615");
}

TEST(DecimalConversions, FromDouble) {
    struct Case {
        double in;
        DecimalStatus status;
        const char* expected;
    };
    // The double is first cut to 15 significant digits, so 0.1 comes out as "0.1" and not as its
    // long binary expansion. For the same reason 2^96 fits although it is one past the largest
    // mantissa: its 15 digits are 792281625142643, which is below the maximum, while the next
    // 15-digit number, ending in 644, is above it. Infinities and NaN are reported as overflow,
    // and values too small for 28 places become zero without an error.
    const Case cases[] = {
        {0.1, DecimalStatus::kOk, "0.1"},
        {100.0, DecimalStatus::kOk, "100"},
        {-0.0, DecimalStatus::kOk, "0"},
        {-1.5, DecimalStatus::kOk, "-1.5"},
        {1.0 / 3, DecimalStatus::kOk, "0.333333333333333"},  // 15 significant digits
        {2.0 / 3, DecimalStatus::kOk, "0.666666666666667"},
        {123456789012345678.0, DecimalStatus::kOk, "123456789012346000"},
        {0x1p96, DecimalStatus::kOk, "79228162514264300000000000000"},
        {7.92281625142644e28, DecimalStatus::kOverflow, "0"},
        {8e28, DecimalStatus::kOverflow, "0"},
        {1e-29, DecimalStatus::kOk, "0"},
        {5e-29, DecimalStatus::kOk, "0"},  // half to even at 28 places
        {1.5e-28, DecimalStatus::kOk, "0.0000000000000000000000000002"},
        {1e-28, DecimalStatus::kOk, kMin28},
        {std::numeric_limits<double>::infinity(), DecimalStatus::kOverflow, "0"},
        {-std::numeric_limits<double>::infinity(), DecimalStatus::kOverflow, "0"},
        {std::numeric_limits<double>::quiet_NaN(), DecimalStatus::kOverflow, "0"},
        {std::numeric_limits<double>::denorm_min(), DecimalStatus::kOk, "0"},
    };
    for (const Case& c : cases) {
        const auto result = automation::detail::DecimalFromDouble(c.in);
        EXPECT_EQ(result.status, c.status) << c.in;
        EXPECT_EQ(Text(result.value), c.expected) << c.in;
    }
}

TEST(DecimalConversions, ToDouble) {
    struct Case {
        const char* in;
        double expected;
    };
    // A double holds 53 bits, so the maximum 2^96 - 1 becomes 2^96. 9007199254740993 lies halfway
    // between ...992 and ...994 and takes the even mantissa at ...992; 9007199254740995 lies
    // between ...994 and ...996 and goes up to ...996.
    const Case cases[] = {
        {"0.1", 0.1},
        {"-1.5", -1.5},
        {kMax, 0x1p96},
        {kMin28, 1e-28},
        {"-0", 0.0},
        {"7.9228162514264337593543950335", 7.9228162514264337593543950335},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: the tie goes to even
        {"9007199254740995", 9007199254740996.0},
    };
    for (const Case& c : cases) {
        const auto result = automation::detail::DecimalToDouble(Dec(c.in));
        ASSERT_TRUE(result.Ok()) << c.in;
        EXPECT_EQ(result.value, c.expected) << c.in;
        // 0.0 and -0.0 compare equal, so the check above would let a negative zero pass; the sign
        // bit is looked at separately.
        EXPECT_FALSE(std::signbit(result.value) && result.value == 0) << c.in;
    }
    EXPECT_EQ(automation::detail::DecimalToDouble(InvalidForms()[0]).status, DecimalStatus::kInvalid);
}

TEST(DecimalConversions, Currency) {
    // The four places of an amount are kept as the scale, which is why the zeros of "1.5000" stay.
    EXPECT_EQ(Text(automation::detail::DecimalFromCurrency(Cy(15000))), "1.5000");
    EXPECT_EQ(Text(automation::detail::DecimalFromCurrency(Cy(kCyMin))), "-922337203685477.5808");
    struct Case {
        const char* in;
        DecimalStatus status;
        std::int64_t expected;
    };
    // Rounds half to even at the fourth place: 1.00005 is 10000.5 units and gives 10000, and
    // 1.00015 is 10001.5 and gives 10002. At the top, ...58074 rounds down to the maximum, while
    // ...58075 is a tie on an odd digit, goes up and overflows.
    const Case cases[] = {
        {"1.23456", DecimalStatus::kOk, 12346},
        {"1.00005", DecimalStatus::kOk, 10000},
        {"1.00015", DecimalStatus::kOk, 10002},
        {"-1.00015", DecimalStatus::kOk, -10002},
        {"1.5", DecimalStatus::kOk, 15000},
        {"922337203685477.5807", DecimalStatus::kOk, kCyMax},
        {"922337203685477.58074", DecimalStatus::kOk, kCyMax},
        {"922337203685477.58075", DecimalStatus::kOverflow, 0},
        {"-922337203685477.5808", DecimalStatus::kOk, kCyMin},
        {"-922337203685477.5809", DecimalStatus::kOverflow, 0},
        {kMax, DecimalStatus::kOverflow, 0},
    };
    for (const Case& c : cases) {
        const auto result = automation::detail::DecimalToCurrency(Dec(c.in));
        EXPECT_EQ(result.status, c.status) << c.in;
        EXPECT_EQ(result.value.int64, c.expected) << c.in;
    }
}

TEST(DecimalConversions, ToText) {
    struct Case {
        DECIMAL in;
        const char* expected;
    };
    // The inputs are raw fields, so this test holds whatever the parser does. The longest text is
    // a minus, "0." and 28 digits, which makes 31 characters.
    const Case cases[] = {
        {Raw(0, 150, 2, false), "1.50"},
        {Raw(0, 0, 3, false), "0.000"},
        {Raw(0, 0, 0, true), "0"},  // never "-0"
        {Raw(0, 5, 1, true), "-0.5"},
        {Raw(0xFFFFFFFFU, ~std::uint64_t{0}, 0, false), kMax},
        {Raw(0xFFFFFFFFU, ~std::uint64_t{0}, 28, true), "-7.9228162514264337593543950335"},
        {Raw(0, 1, 28, true), "-0.0000000000000000000000000001"},  // the longest, 31 characters
        {Raw(0, 42, 0, false), "42"},
    };
    for (const Case& c : cases) {
        const auto text = automation::detail::DecimalToText(c.in);
        ASSERT_TRUE(text.Ok());
        EXPECT_EQ(text.value.View(), c.expected);
        // The text also has to end in a NUL right after its length, because it can be read as a C
        // string as well as through View().
        EXPECT_EQ(text.value.chars[text.value.length], '\0');
        EXPECT_LE(text.value.length, automation::detail::kDecimalTextMax);
    }
    for (const DECIMAL& bad : InvalidForms()) {
        EXPECT_EQ(automation::detail::DecimalToText(bad).status, DecimalStatus::kInvalid);
    }
}

TEST(DecimalConversions, FromText) {
    struct Case {
        const char* in;
        DecimalStatus status;
        DECIMAL expected;  // the raw fields
    };
    // A positive exponent first uses up the decimal places and then adds zeros to the mantissa:
    // 1.5e3 is 15 at scale 1, and ends as 1500 at scale 0. A negative one raises the scale, to 28
    // at most. Zero is valid with any exponent, while 1e1000000000000 has to overflow and not wrap
    // to a small exponent. The 100-digit row is just past half a last place, so digits far beyond
    // the mantissa still have to count in the rounding. The fields of the last row are 10^28.
    const Case cases[] = {
        {" 1.50 ", DecimalStatus::kOk, Raw(0, 150, 2, false)},
        {"\t+5.\t", DecimalStatus::kOk, Raw(0, 5, 0, false)},
        {"-.5", DecimalStatus::kOk, Raw(0, 5, 1, true)},
        {"1.5e3", DecimalStatus::kOk, Raw(0, 1500, 0, false)},
        {"1E+2", DecimalStatus::kOk, Raw(0, 100, 0, false)},
        {"1e-2", DecimalStatus::kOk, Raw(0, 1, 2, false)},
        {"100e-2", DecimalStatus::kOk, Raw(0, 100, 2, false)},
        {"-0", DecimalStatus::kOk, Raw(0, 0, 0, false)},
        {"-0.000", DecimalStatus::kOk, Raw(0, 0, 3, false)},
        {"0e-50", DecimalStatus::kOk, Raw(0, 0, 28, false)},
        {"0e1000000000000", DecimalStatus::kOk, Raw(0, 0, 0, false)},
        {"1e-40", DecimalStatus::kOk, Raw(0, 0, 28, false)},
        {"0000000000000000000000000000000000000000000001", DecimalStatus::kOk, Raw(0, 1, 0, false)},
        {kMax, DecimalStatus::kOk, Raw(0xFFFFFFFFU, ~std::uint64_t{0}, 0, false)},
        {"-79228162514264337593543950335.4", DecimalStatus::kOk, Raw(0xFFFFFFFFU, ~std::uint64_t{0}, 0, true)},
        {"79228162514264337593543950335.5", DecimalStatus::kOverflow, Raw(0, 0, 0, false)},
        {"79228162514264337593543950336", DecimalStatus::kOverflow, Raw(0, 0, 0, false)},
        {"1e29", DecimalStatus::kOverflow, Raw(0, 0, 0, false)},
        {"1e1000000000000", DecimalStatus::kOverflow, Raw(0, 0, 0, false)},
        {"0.00000000000000000000000000005", DecimalStatus::kOk, Raw(0, 0, 28, false)},
        {"0.00000000000000000000000000015", DecimalStatus::kOk, Raw(0, 2, 28, false)},
        {"0.000000000000000000000000000050000000000000000000000000000000000000000000000000000000000000000000000001",
         DecimalStatus::kOk, Raw(0, 1, 28, false)},  // just past the half, 100 digits in
        {"1.00000000000000000000000000005", DecimalStatus::kOk, Raw(0x204FCE5EU, 0x3E25026110000000ULL, 28, false)},
    };
    for (const Case& c : cases) {
        // The fields are compared one by one and not through DecimalToText, so an error there
        // cannot hide one in the parser. The other tests here rest on this, since Dec uses the
        // parser. After an overflow the fields must all be 0.
        const auto result = automation::detail::DecimalFromText(c.in);
        EXPECT_EQ(result.status, c.status) << c.in;
        EXPECT_EQ(result.value.Hi32, c.expected.Hi32) << c.in;
        EXPECT_EQ(result.value.Lo64, c.expected.Lo64) << c.in;
        EXPECT_EQ(result.value.scale, c.expected.scale) << c.in;
        EXPECT_EQ(result.value.sign, c.expected.sign) << c.in;
        EXPECT_EQ(result.value.wReserved, 0) << c.in;
    }
    // Spaces and tabs around a number are allowed, but a newline is not, nor are blanks inside it.
    // A mantissa needs at least one digit, and an exponent mark needs digits after it.
    for (const char* malformed : {"", " ", "+", "-", ".", "abc", "1.2.3", "1e", "1e+", "e5", "--1", "1,000", "0x10",
                                  "inf", "nan", "1 2", "1.5x", "\n1"}) {
        EXPECT_EQ(automation::detail::DecimalFromText(malformed).status, DecimalStatus::kMalformed) << malformed;
    }
}

// These texts are already in the form DecimalToText writes. Text such as "+5", " 1.50 " or "-0" is
// valid too, but would come back changed.
TEST(DecimalConversions, TextRoundTrips) {
    for (const char* text : {"0", "0.000", "-1.50", kMax, "-0.0000000000000000000000000001", "123456.789"}) {
        EXPECT_EQ(Text(Dec(text)), text);
    }
}

// The five statuses have five different codes, so a caller that sees the HRESULT alone can still
// tell malformed text from a value out of range.
TEST(DecimalConversions, StatusesMapToTheInterfacesCodes) {
    EXPECT_EQ(automation::detail::ToHresult(DecimalStatus::kOk), S_OK);
    EXPECT_EQ(automation::detail::ToHresult(DecimalStatus::kOverflow), DISP_E_OVERFLOW);
    EXPECT_EQ(automation::detail::ToHresult(DecimalStatus::kInvalid), E_INVALIDARG);
    EXPECT_EQ(automation::detail::ToHresult(DecimalStatus::kDivideByZero), DISP_E_DIVBYZERO);
    EXPECT_EQ(automation::detail::ToHresult(DecimalStatus::kMalformed), DISP_E_TYPEMISMATCH);
}

}  // namespace
