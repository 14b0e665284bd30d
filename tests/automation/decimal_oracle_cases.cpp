// SPDX-License-Identifier: MIT
// Writes decimal and currency operations with the layer's results, one a
// line, for decimal_oracle.py to check against Python's decimal and
// fractions modules. Operands are edges of the ranges and seeded random
// values; a decimal is written as its raw fields, mantissa:scale:sign:reserved,
// so that the checker reads what the layer was given and gave back, and
// formats nothing through the layer.
//
//   decimal_oracle_cases OUT [COUNT]
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "numbers/decimal.h"

namespace {

using automation::detail::DecimalResult;
using automation::detail::DecimalStatus;
// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef unsigned __int128 U128;
// NOLINTEND(modernize-use-using)

std::string Digits(U128 value) {
    // The standard library's to_string has no overload for a 128-bit integer. Digits come out
    // lowest first and are put in front; the do loop runs once even for 0, which gives "0" and not
    // an empty field.
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

std::string Raw(const DECIMAL& d) {
    // Hi32 is widened before the shift, because shifting a 32-bit value by 64 is undefined. A
    // decimal of -1.50 is written as 150:2:128:0, the sign being the raw byte and not a minus.
    const U128 mantissa = (U128{d.Hi32} << 64) | d.Lo64;
    return Digits(mantissa) + ":" + std::to_string(d.scale) + ":" + std::to_string(d.sign) + ":" +
           std::to_string(d.wReserved);
}

// Stores the parts unchecked. The mantissa must be below 2^96, since higher bits are dropped in
// the cast to Hi32, and the scale must fit a byte; wReserved stays 0.
DECIMAL Make(U128 mantissa, int scale, bool negative) {
    DECIMAL d{};
    d.Hi32 = static_cast<ULONG>(mantissa >> 64);
    d.Lo64 = static_cast<ULONGLONG>(mantissa);
    d.scale = static_cast<BYTE>(scale);
    d.sign = negative ? DECIMAL_NEG : BYTE{0};
    return d;
}

// These words are part of the output format that the checker reads, so a change here has to be
// made there as well.
const char* StatusName(HRESULT hr) {
    switch (hr) {
        case S_OK:
            return "OK";
        case DISP_E_OVERFLOW:
            return "OVERFLOW";
        case E_INVALIDARG:
            return "INVALID";
        case DISP_E_DIVBYZERO:
            return "DIVBYZERO";
        case DISP_E_TYPEMISMATCH:
            return "MALFORMED";
        default:
            return "OTHER";
    }
}

// Sends a conversion's status through the same table, so that a conversion and a call that fail
// alike are written with the same word.
const char* StatusName(DecimalStatus status) { return StatusName(automation::detail::ToHresult(status)); }

// One generator feeds all the cases, so each draw decides what the later ones get. Adding,
// removing or reordering a draw, or a call in main, changes the rest of the output even though the
// seed is fixed.
class Cases {
public:
    Cases(std::FILE* out, unsigned seed) : out_(out), random_(seed) {}

    // An operand: an edge one time in four, else a mantissa of random bit
    // length, a random scale and sign; one in forty is invalid.
    DECIMAL Operand() {
        DECIMAL d{};
        if (Below(4) == 0) {
            d = Edge();
        } else {
            // Draws a length of 0 to 96 bits first, so that small mantissas are as common as huge
            // ones. For 8 bits the 128 random bits are shifted down by 120, leaving 0 to 255.
            // Length 0 is handled apart because a shift by 128 is undefined.
            const int bits = static_cast<int>(Below(97));
            U128 mantissa = (U128{Next()} << 64) | Next();
            mantissa = bits == 0 ? 0 : mantissa >> (128 - bits);
            d = Make(mantissa, static_cast<int>(Below(29)), Below(2) == 0);
        }
        // Damages an operand that is already complete, in one field at a time, so the line shows
        // which field made it invalid.
        if (Below(40) == 0) {
            switch (Below(3)) {
                case 0:
                    // Gives 29 to 255, the whole range of the byte above the largest valid scale.
                    d.scale = static_cast<BYTE>(29 + Below(227));
                    break;
                case 1:
                    d.wReserved = static_cast<USHORT>(1 + Below(0xFFFF));
                    break;
                default:
                    // Sets one of bits 0 to 6, which leaves the real sign in bit 7 as it was and
                    // adds a stray bit beside it.
                    d.sign = static_cast<BYTE>(d.sign | (1U << Below(7)));
                    break;
            }
        }
        return d;
    }

    DECIMAL Edge() {
        // C++ has no 128-bit literals, so the large values are built from shifts and products.
        // They lie around 2^32, 2^64 and 2^96, where a carry moves from one field to the next or
        // out of the mantissa; the last is a row of 28 threes.
        static const std::array<U128, 14> kMantissas = {
            0,
            1,
            5,
            15,
            25,
            (U128{1} << 32) - 1,
            U128{1} << 32,
            ~std::uint64_t{0},
            U128{1} << 64,
            (U128{1} << 96) - 1,
            (U128{1} << 96) - 5,
            static_cast<U128>(10000000000000000000ULL) * 1000000000ULL,  // 10^28
            static_cast<U128>(5000000000000000000ULL) * 10000000000ULL,  // 5 * 10^28
            static_cast<U128>(3333333333333333333ULL) * 1000000000ULL + 333333333,
        };
        static const std::array<int, 6> kScales = {0, 1, 4, 14, 27, 28};
        return Make(kMantissas[Below(kMantissas.size())], kScales[Below(kScales.size())], Below(2) == 0);
    }

    std::uint64_t Next() { return random_(); }
    // Gives 0 to n - 1; n must not be 0.
    std::uint64_t Below(std::uint64_t n) { return random_() % n; }

    // Writes the name, both operands, the status and the result. The result is written on failure
    // too, so the checker can see whether a failing call left it alone.
    void Binary(const char* name, HRESULT (*call)(LPDECIMAL, LPDECIMAL, LPDECIMAL)) {
        DECIMAL a = Operand();
        DECIMAL b = Operand();
        // Zero divisors are too rare among random operands, so divisions get one in about thirty.
        // The name is tested first, so the other operations make no draw here.
        if (std::string(name) == "div" && Below(30) == 0) {
            b = Make(0, static_cast<int>(Below(29)), Below(2) == 0);
        }
        DECIMAL result = Make(424242, 3, false);  // left as it was on failure
        const HRESULT hr = call(&a, &b, &result);
        std::fprintf(out_, "%s %s %s %s %s\n", name, Raw(a).c_str(), Raw(b).c_str(), StatusName(hr),
                     Raw(result).c_str());
    }

    void Unary(const char* name, HRESULT (*call)(LPDECIMAL, LPDECIMAL)) {
        DECIMAL a = Operand();
        DECIMAL result = Make(424242, 3, false);
        const HRESULT hr = call(&a, &result);
        std::fprintf(out_, "%s %s %s %s\n", name, Raw(a).c_str(), StatusName(hr), Raw(result).c_str());
    }

    void Compare() {
        DECIMAL a = Operand();
        // Two random operands are hardly ever equal. One time in four the second copies the first
        // one's mantissa and scale with a fresh sign, which gives equal values and exact
        // opposites.
        DECIMAL b = Below(4) == 0 ? Make((U128{a.Hi32} << 64) | a.Lo64, a.scale, Below(2) == 0) : Operand();
        const HRESULT hr = VarDecCmp(&a, &b);
        // The raw number is written because the outcomes of a comparison are themselves success
        // codes: VARCMP_LT is 0, the same as S_OK, and StatusName would call it OK.
        std::fprintf(out_, "cmp %s %s %d\n", Raw(a).c_str(), Raw(b).c_str(), static_cast<int>(hr));
    }

    void Round() {
        DECIMAL a = Operand();
        // Gives -2 to 30, which runs past both ends of the valid scales 0 to 28.
        const int places = static_cast<int>(Below(33)) - 2;
        DECIMAL result = Make(424242, 3, false);
        const HRESULT hr = VarDecRound(&a, places, &result);
        std::fprintf(out_, "round %s %d %s %s\n", Raw(a).c_str(), places, StatusName(hr), Raw(result).c_str());
    }

    // The same operand goes to both conversions, so a negative or very large value shows where the
    // signed and unsigned ranges part.
    void ToIntegers() {
        const DECIMAL a = Operand();
        const DecimalResult<std::int64_t> s = automation::detail::DecimalToInt64(a);
        const DecimalResult<std::uint64_t> u = automation::detail::DecimalToUint64(a);
        std::fprintf(out_, "toi64 %s %s %" PRId64 "\n", Raw(a).c_str(), StatusName(s.status), s.value);
        std::fprintf(out_, "tou64 %s %s %" PRIu64 "\n", Raw(a).c_str(), StatusName(u.status), u.value);
    }

    void FromIntegers() {
        // A length of 0 is handled apart because a shift by 64 is undefined. The same bits are
        // used as signed and unsigned; the signed reading is negative only when all 64 bits are
        // kept and the top one is set.
        const auto bits = static_cast<int>(Below(65));
        const std::uint64_t value = bits == 0 ? 0 : Next() >> (64 - bits);
        std::fprintf(out_, "fromi64 %" PRId64 " %s\n", static_cast<std::int64_t>(value),
                     Raw(automation::detail::DecimalFromInt64(static_cast<std::int64_t>(value))).c_str());
        std::fprintf(out_, "fromu64 %" PRIu64 " %s\n", value,
                     Raw(automation::detail::DecimalFromUint64(value)).c_str());
    }

    void Doubles() {
        const DECIMAL a = Operand();
        const DecimalResult<double> d = automation::detail::DecimalToDouble(a);
        // %a writes the double in hexadecimal, which is exact, so the checker gets the very value
        // and not a rounded one.
        std::fprintf(out_, "tor8 %s %s %a\n", Raw(a).c_str(), StatusName(d.status), d.value);
        double x = 0;
        switch (Below(4)) {
            case 0: {  // any bit pattern: NaNs, infinities, subnormals
                const std::uint64_t bits = Next();
                static_assert(sizeof x == sizeof bits);
                // Copying the bytes is the defined way to read an integer's bits as a double; the
                // assertion above keeps the two sizes equal.
                std::memcpy(&x, &bits, sizeof x);
                break;
            }
            case 1:  // a decimal's value, read back
                x = d.Ok() ? d.value : 0.1;
                break;
            default: {  // a spread of magnitudes that mostly fit
                // Exponents from -32 to 30 reach past both ends of a decimal, whose smallest step
                // is 10^-28 and whose largest value is about 7.9 * 10^28.
                std::uniform_real_distribution<double> exponent(-32, 30);
                x = std::pow(10.0, exponent(random_)) * (Below(2) == 0 ? -1 : 1);
                if (Below(4) == 0) {
                    // Rounding to three places gives values with few digits, as people write them;
                    // very small ones become zero, with their sign.
                    x = std::nearbyint(x * 1000) / 1000;
                }
                break;
            }
        }
        const DecimalResult<DECIMAL> fromDouble = automation::detail::DecimalFromDouble(x);
        std::fprintf(out_, "fromr8 %a %s %s\n", x, StatusName(fromDouble.status), Raw(fromDouble.value).c_str());
    }

    // Currency amounts are whole numbers of ten-thousandths, so 15000 stands for 1.5. The two
    // operands are drawn once and shared by the calls below.
    void Currency() {
        const DECIMAL a = Operand();
        const DecimalResult<CY> cy = automation::detail::DecimalToCurrency(a);
        std::fprintf(out_, "tocy %s %s %" PRId64 "\n", Raw(a).c_str(), StatusName(cy.status), cy.value.int64);
        CY left{};
        CY right{};
        left.int64 = CurrencyOperand();
        right.int64 = CurrencyOperand();
        std::fprintf(out_, "fromcy %" PRId64 " %s\n", left.int64,
                     Raw(automation::detail::DecimalFromCurrency(left)).c_str());
        CY result{};
        result.int64 = 424242;
        HRESULT hr = VarCyAdd(left, right, &result);
        std::fprintf(out_, "cyadd %" PRId64 " %" PRId64 " %s %" PRId64 "\n", left.int64, right.int64, StatusName(hr),
                     result.int64);
        // Set again before each call, because the result of the call before would otherwise pass
        // for an untouched value.
        result.int64 = 424242;
        hr = VarCyMul(left, right, &result);
        std::fprintf(out_, "cymul %" PRId64 " %" PRId64 " %s %" PRId64 "\n", left.int64, right.int64, StatusName(hr),
                     result.int64);
        std::fprintf(out_, "cycmp %" PRId64 " %" PRId64 " %d\n", left.int64, right.int64,
                     static_cast<int>(VarCyCmp(left, right)));
        // Gives -1 to 6, on both sides of the four places a currency amount has.
        const int places = static_cast<int>(Below(8)) - 1;
        result.int64 = 424242;
        hr = VarCyRound(left, places, &result);
        std::fprintf(out_, "cyround %" PRId64 " %d %s %" PRId64 "\n", left.int64, places, StatusName(hr), result.int64);
    }

    std::int64_t CurrencyOperand() {
        // 5000 is one half, so multiplying it by an odd number of units ends in a tie: 1 * 5000 /
        // 10000 is 0.5 of a unit.
        static const std::array<std::int64_t, 9> kEdges = {
            0, 1, -1, 5000, -5000, 15000, INT64_MAX, INT64_MIN, 3037000499LL * 10000,
        };
        if (Below(5) == 0) {
            return kEdges[Below(kEdges.size())];
        }
        // At most 63 bits are kept, so the magnitude fits and can be negated without overflow.
        // INT64_MIN comes from the edge table alone.
        const auto bits = static_cast<int>(Below(64));
        const std::int64_t magnitude = bits == 0 ? 0 : static_cast<std::int64_t>(Next() >> (64 - bits));
        return Below(2) == 0 ? -magnitude : magnitude;
    }

    void Text() {
        const DECIMAL a = Operand();
        const DecimalResult<automation::detail::DecimalText> text = automation::detail::DecimalToText(a);
        // The brackets mark where the text begins and ends, since the texts written below can be
        // empty or have blanks at either end.
        std::fprintf(out_, "totext %s %s [%s]\n", Raw(a).c_str(), StatusName(text.status), text.value.chars.data());
        const std::string written = RandomText();
        const DecimalResult<DECIMAL> parsed = automation::detail::DecimalFromText(written);
        std::fprintf(out_, "fromtext [%s] %s %s\n", written.c_str(), StatusName(parsed.status),
                     Raw(parsed.value).c_str());
    }

    // Numbers as text, mostly well formed, of up to 100 digits and
    // exponents up to 60, with some of the ways text goes wrong.
    std::string RandomText() {
        static const std::array<const char*, 22> kOdd = {
            "",         " ",
            "+",        "-",
            ".",        "e5",
            "1e",       "1e+",
            "1.2.3",    "1 2",
            "0x10",     "inf",
            "nan",      "1,000",
            "--1",      " -0.00 ",
            "\t+.5\t",  "5.",
            "1E-40",    "1e1000000000",
            "0e-99999", "79228162514264337593543950335.5",
        };
        // One text in eight comes from the fixed list; the rest are put together from the parts
        // below, each drawn separately.
        if (Below(8) == 0) {
            return kOdd[Below(kOdd.size())];
        }
        std::string text;
        for (std::uint64_t i = Below(3); i-- > 0;) {
            text += ' ';
        }
        switch (Below(3)) {
            case 0:
                text += '-';
                break;
            case 1:
                text += '+';
                break;
            default:
                break;
        }
        // Usually up to 11 digits and sometimes up to 39, more than a mantissa can hold. Zero
        // digits are possible here and after the point, so texts such as ".5", "5." and a lone "."
        // arise as well.
        const std::uint64_t cInteger = Below(4) == 0 ? Below(40) : Below(12);
        for (std::uint64_t i = 0; i < cInteger; ++i) {
            text += static_cast<char>('0' + Below(10));
        }
        if (Below(2) == 0) {
            text += '.';
            const std::uint64_t cFraction = Below(4) == 0 ? Below(60) : Below(20);
            for (std::uint64_t i = 0; i < cFraction; ++i) {
                text += static_cast<char>('0' + Below(10));
            }
        }
        if (Below(4) == 0) {
            text += Below(2) == 0 ? 'e' : 'E';
            // Three ways to write the exponent's sign: minus, plus, or none at all.
            const std::uint64_t sign = Below(3);
            if (sign != 2) {
                text += sign == 0 ? '-' : '+';
            }
            text += std::to_string(Below(61));
        }
        // A stray letter after the number makes it malformed; it goes in before the trailing
        // blanks, so it cannot be mistaken for one of them.
        if (Below(30) == 0) {
            text += 'x';
        }
        for (std::uint64_t i = Below(3); i-- > 0;) {
            text += Below(2) == 0 ? ' ' : '\t';
        }
        return text;
    }

private:
    // Borrowed: main opens the file, keeps it open while the cases run and closes it.
    std::FILE* out_;
    std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT [COUNT]\n", argv[0]);
        return 2;
    }
    // A COUNT that is not a number is read as 0, which writes an empty file.
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    // The fixed seed makes a failure found in one run come up again in the next.
    Cases cases(out, 20240611U);
    // Each round writes 24 lines, so the default of 3000 rounds gives 72000.
    for (long i = 0; i < count; ++i) {
        cases.Binary("add", VarDecAdd);
        cases.Binary("sub", VarDecSub);
        cases.Binary("mul", VarDecMul);
        cases.Binary("div", VarDecDiv);
        cases.Compare();
        cases.Round();
        cases.Unary("neg", VarDecNeg);
        cases.Unary("abs", VarDecAbs);
        cases.Unary("fix", VarDecFix);
        cases.Unary("int", VarDecInt);
        cases.ToIntegers();
        cases.FromIntegers();
        cases.Doubles();
        cases.Currency();
        cases.Text();
    }
    // Closing writes out what is still buffered, so a failure at this point is reported as exit
    // status 1, apart from the 2 used for bad arguments and a file that cannot be opened.
    return std::fclose(out) == 0 ? 0 : 1;
}
