// SPDX-License-Identifier: MIT
// Decimal arithmetic on mantissas taken apart (Parts) and worked in wide
// integers of 32-bit limbs, exact until a result is rounded half to even
// once, to the largest scale that holds it; and the conversions between
// decimals and integers, doubles, currency and text.
#include "numbers/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace automation::detail {
namespace {

// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef unsigned __int128 U128;
// NOLINTEND(modernize-use-using)

constexpr U128 kMantissaLimit = U128{1} << 96;
// 2^96 / 10, rounded half to even: what a mantissa rounded up to 2^96 becomes
// one place lower (2^96 / 10 is ...033.6, and the exact value it came from,
// at least 2^96 - 1/2, is ...033.55 or more: both round to ...034).
constexpr U128 kMantissaLimitTenth = (kMantissaLimit / 10) + 1;

// Powers 10^0 to 10^19, indexed by exponent. 10^19 is the last power of ten below 2^64, which is
// why the table holds 20 entries.
constexpr std::array<std::uint64_t, 20> kPow10 = [] {
    std::array<std::uint64_t, 20> table{};
    std::uint64_t p = 1;
    for (std::uint64_t& entry : table) {
        entry = p;
        // After the last entry this product wraps. Unsigned wrapping is well defined, so the
        // constant expression stays valid, and the wrapped value is not stored.
        p *= 10;
    }
    return table;
}();

// A decimal taken apart: mantissa below 2^96, scale, sign.
struct Parts {
    U128 mantissa = 0;
    int scale = 0;
    bool negative = false;
};

// Expects a DECIMAL that IsValidDecimal has accepted: the scale is taken as it stands, and sign
// bits other than DECIMAL_NEG are ignored.
Parts Unpack(const DECIMAL& d) noexcept {
    return {(U128{d.Hi32} << 64) | d.Lo64, d.scale, (d.sign & DECIMAL_NEG) != 0};
}

// Rebuilds a DECIMAL from a mantissa below 2^96; higher bits would be cut off by the cast to Hi32.
// The sign is dropped for a zero mantissa, so the arithmetic above can leave negative set on a
// zero without checking for it.
DECIMAL Pack(const Parts& p) noexcept {
    DECIMAL d{};
    d.scale = static_cast<BYTE>(p.scale);
    d.sign = p.negative && p.mantissa != 0 ? DECIMAL_NEG : BYTE{0};
    d.Hi32 = static_cast<ULONG>(p.mantissa >> 64);
    d.Lo64 = static_cast<ULONGLONG>(p.mantissa);
    return d;
}

DecimalResult<DECIMAL> Done(const Parts& p) noexcept { return {DecimalStatus::kOk, Pack(p)}; }

template <typename T>
DecimalResult<T> Failed(DecimalStatus status) noexcept {
    return {status, T{}};
}

// An unsigned integer of up to 384 bits, in 32-bit limbs, least significant
// first: wide enough for a mantissa times 10^57 (a quotient's dividend) or
// 80 digits of text.
constexpr std::size_t kLimbs = 12;

// Besides the nonzero top limb, limbs at and past size are kept zero. AddWide and SubWide read the
// shorter operand beyond its size and rely on that. Zero has size 0.
struct Wide {
    std::array<std::uint32_t, kLimbs> limb{};
    std::size_t size = 0;  // limbs in use; limb[size - 1] is nonzero

    static Wide From(U128 value) noexcept {
        Wide w;
        while (value != 0) {
            w.limb[w.size++] = static_cast<std::uint32_t>(value);
            value >>= 32;
        }
        return w;
    }

    bool IsZero() const noexcept { return size == 0; }
    bool FitsMantissa() const noexcept { return size <= 3; }
    bool IsOdd() const noexcept { return size != 0 && (limb[0] & 1U) != 0; }

    // Reads at most the four lowest limbs, so a larger value loses its high part. Fit calls it
    // only once FitsMantissa holds.
    U128 Low() const noexcept {
        U128 value = 0;
        for (std::size_t i = std::min<std::size_t>(size, 4); i-- > 0;) {
            value = (value << 32) | limb[i];
        }
        return value;
    }

    // __builtin_clz is undefined for 0, so this leans on the top limb being nonzero; size 0 is
    // answered separately.
    std::size_t BitLength() const noexcept {
        return size == 0 ? 0 : (32 * size) - static_cast<std::size_t>(__builtin_clz(limb[size - 1]));
    }

    void Trim() noexcept {
        while (size != 0 && limb[size - 1] == 0) {
            --size;
        }
    }

    // A zero carry is not stored, as it would break the rule that the top limb is nonzero.
    void Push(std::uint32_t value) noexcept {
        if (value != 0 && size < kLimbs) {  // the callers stay within kLimbs
            limb[size++] = value;
        }
    }

    // Multiplies in place by a nonzero factor; a factor of 0 would leave zero limbs below size,
    // since nothing is trimmed here. The product of two 32-bit values plus a 32-bit carry stays
    // below 2^64.
    void MulSmall(std::uint32_t factor) noexcept {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t product = (std::uint64_t{limb[i]} * factor) + carry;
            limb[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        Push(static_cast<std::uint32_t>(carry));
    }

    // Adds in place and stops as soon as the carry dies out. On an empty number the loop does not
    // run and Push stores the addend itself.
    void AddSmall(std::uint32_t addend) noexcept {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; i < size && carry != 0; ++i) {
            const std::uint64_t sum = limb[i] + carry;
            limb[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        Push(static_cast<std::uint32_t>(carry));
    }

    // Works in steps of 10^9, the largest power of ten that fits a 32-bit factor. For k = 20 the
    // factors are 10^9, 10^9 and 10^2.
    void MulPow10(int k) noexcept {
        for (; k >= 9; k -= 9) {
            MulSmall(static_cast<std::uint32_t>(kPow10[9]));
        }
        if (k > 0) {
            MulSmall(static_cast<std::uint32_t>(kPow10[static_cast<std::size_t>(k)]));
        }
    }

    // Divides by divisor (nonzero), returning the remainder.
    std::uint32_t DivSmall(std::uint32_t divisor) noexcept {
        std::uint64_t rem = 0;
        for (std::size_t i = size; i-- > 0;) {
            // The remainder carried down is below divisor, so each partial quotient fits in 32
            // bits. This is long division from the top limb, one limb at a time.
            const std::uint64_t cur = (rem << 32) | limb[i];
            limb[i] = static_cast<std::uint32_t>(cur / divisor);
            rem = cur % divisor;
        }
        Trim();
        return static_cast<std::uint32_t>(rem);
    }

    // Divides by divisor (nonzero, below 2^96), returning the remainder:
    // the remainder times 2^32 plus a limb stays below 2^128.
    U128 DivMod(U128 divisor) noexcept {
        U128 rem = 0;
        for (std::size_t i = size; i-- > 0;) {
            const U128 cur = (rem << 32) | limb[i];
            // As rem is below divisor, q is below 2^32 and the cast on the next line loses
            // nothing.
            const U128 q = cur / divisor;
            limb[i] = static_cast<std::uint32_t>(q);
            rem = cur - (q * divisor);
        }
        Trim();
        return rem;
    }
};

// Comparing sizes first is valid only because both top limbs are nonzero; an untrimmed operand
// would look larger than it is.
int CompareWide(const Wide& a, const Wide& b) noexcept {
    if (a.size != b.size) {
        return a.size < b.size ? -1 : 1;
    }
    for (std::size_t i = a.size; i-- > 0;) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// a + b; both below 2^191 here.
Wide AddWide(const Wide& a, const Wide& b) noexcept {
    Wide sum;
    std::uint64_t carry = 0;
    const std::size_t n = std::max(a.size, b.size);
    for (std::size_t i = 0; i < n; ++i) {
        // The loop runs to the longer size, so the shorter operand is read past its own size,
        // where its limbs are zero.
        const std::uint64_t s = std::uint64_t{a.limb[i]} + b.limb[i] + carry;
        sum.limb[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    sum.size = n;
    sum.Push(static_cast<std::uint32_t>(carry));
    sum.Trim();
    return sum;
}

// a - b for a >= b.
Wide SubWide(const Wide& a, const Wide& b) noexcept {
    Wide diff;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size; ++i) {
        // With limbs 0 and 1, d is -1, borrow becomes 1, and adding 2^32 leaves 0xFFFFFFFF. A
        // borrow left after the top limb would be lost, which is why the caller puts the larger
        // number first.
        std::int64_t d = std::int64_t{a.limb[i]} - b.limb[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        d += borrow << 32;
        diff.limb[i] = static_cast<std::uint32_t>(d);
    }
    diff.size = a.size;
    diff.Trim();
    return diff;
}

// The full product of two mantissas below 2^96.
Wide MulWide(U128 a, U128 b) noexcept {
    const Wide x = Wide::From(a);
    const Wide y = Wide::From(b);
    Wide product;
    for (std::size_t i = 0; i < x.size; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < y.size; ++j) {
            // The largest case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so the
            // product, the limb already there and the carry fit together.
            const std::uint64_t t = (std::uint64_t{x.limb[i]} * y.limb[j]) + product.limb[i + j] + carry;
            product.limb[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        // This limb has not been written by earlier rows, so the carry is assigned rather than
        // added.
        product.limb[i + y.size] = static_cast<std::uint32_t>(carry);
    }
    // Two mantissas have at most three limbs each, so the product needs at most six. The top one
    // may be zero, and a zero operand trims the result to size 0.
    product.size = x.size + y.size;
    product.Trim();
    return product;
}

// What dropping low digits left behind: the last (most significant) digit
// dropped and whether anything below it was nonzero.
struct Dropped {
    std::uint32_t digit = 0;
    bool any = false;
    bool sticky = false;

    // True when the digits dropped were all zero, so the number kept has the same value as before.
    bool Exact() const noexcept { return !sticky && digit == 0; }
};

// Drops k low digits of n.
void DropDigits(Wide& n, int k, Dropped& dropped) noexcept {
    while (k > 0) {
        const int chunk = std::min(k, 9);
        // The remainder holds the chunk's digits; dividing it by 10^(chunk - 1) splits off the
        // leading one. Dropping 3 digits of 12345 gives below = 100 and rem = 345, so the digit is
        // 3, the 45 sets sticky, and n becomes 12.
        const auto below = static_cast<std::uint32_t>(kPow10[static_cast<std::size_t>(chunk - 1)]);
        const std::uint32_t rem = n.DivSmall(below * 10);
        // Must come before digit is overwritten: the digit from the previous chunk now lies below
        // the new one and survives only as part of sticky. This lets several calls share one
        // Dropped and still round as if all digits had gone at once.
        dropped.sticky = dropped.sticky || dropped.digit != 0 || rem % below != 0;
        dropped.digit = rem / below;
        dropped.any = true;
        k -= chunk;
    }
}

// Whether n, with what was dropped, rounds up (half to even).
bool RoundsUp(const Wide& n, const Dropped& dropped) noexcept {
    // 2.5 keeps 2 because 2 is even, 3.5 goes to 4 because 3 is odd, and 2.51 goes to 3 because
    // sticky shows it is above the tie.
    return dropped.digit > 5 || (dropped.digit == 5 && (dropped.sticky || n.IsOdd()));
}

// n / 10^scale, plus a nonzero amount below its last digit if sticky, by
// the rounding rule: exact when it fits, else rounded half to even at the
// largest scale up to 28 that holds it. *pExact tells whether nothing was
// lost.
DecimalResult<Parts> Fit(Wide n, int scale, bool sticky, bool negative, bool* pExact = nullptr) noexcept {
    Dropped dropped;
    // Starts with what the caller already lost, such as a division remainder, so an apparent tie
    // is seen as lying above the half.
    dropped.sticky = sticky;
    if (scale > kMaxDecimalScale) {
        DropDigits(n, scale - kMaxDecimalScale, dropped);
        scale = kMaxDecimalScale;
    }
    // Digits are only dropped here; rounding waits until after the loop. Rounding at each step
    // could round twice: 1.46 would become 1.5 and then 2, where a single rounding gives 1.
    while (!n.FitsMantissa()) {
        // No fraction digits are left to give up, so the integer part itself needs more than 96
        // bits.
        if (scale == 0) {
            return Failed<Parts>(DecimalStatus::kOverflow);
        }
        // 10^k <= 2^(bits - 97) leaves n at 2^96 or more: k places are
        // surely to go (1233 / 4096 is just below log10 2).
        const std::size_t bits = n.BitLength();
        const int sure = bits > 97 ? static_cast<int>(((bits - 97) * 1233) >> 12) : 0;
        // At least one digit goes, since n does not fit yet, and at most scale of them; scale is
        // nonzero here, so the bounds are in order. For 191 bits the estimate is 94 * 1233 / 4096,
        // or 28 digits. For 100 bits it is 0, so digits go one at a time until n fits.
        const int k = std::clamp(sure, 1, scale);
        DropDigits(n, k, dropped);
        scale -= k;
    }
    if (pExact != nullptr) {
        *pExact = dropped.Exact();
    }
    U128 mantissa = n.Low();
    if (RoundsUp(n, dropped)) {
        ++mantissa;
        // Rounding up 2^96 - 1 gives a mantissa one bit too long. It moves one place lower if
        // there is a scale to give up, and overflows otherwise.
        if (mantissa == kMantissaLimit) {
            if (scale == 0) {
                return Failed<Parts>(DecimalStatus::kOverflow);
            }
            mantissa = kMantissaLimitTenth;
            --scale;
        }
    }
    return {DecimalStatus::kOk, Parts{mantissa, scale, negative}};
}

// Packs a fitted result or passes its failure on. DecimalDiv uses the gap between Fit and this
// call to strip zeros.
DecimalResult<DECIMAL> Finish(const DecimalResult<Parts>& fitted) noexcept {
    return fitted.Ok() ? Done(fitted.value) : Failed<DECIMAL>(fitted.status);
}

// Mantissa * 10^k as a wide integer.
Wide Scaled(U128 mantissa, int k) noexcept {
    Wide w = Wide::From(mantissa);
    w.MulPow10(k);
    return w;
}

DecimalResult<DECIMAL> AddParts(Parts a, Parts b) noexcept {
    // After the swap a has the larger scale, and b is scaled up to match it, so no digit is lost
    // before the addition. For 1.5 + 0.25, a is 25 at scale 2, b's 15 becomes 150, and the sum is
    // 175 at scale 2.
    if (a.scale < b.scale) {
        std::swap(a, b);
    }
    const int diff = a.scale - b.scale;
    if (diff <= 9) {  // below 2^126, the sum below 2^127
        const U128 bm = b.mantissa * kPow10[static_cast<std::size_t>(diff)];
        U128 sum = 0;
        bool negative = a.negative;
        if (a.negative == b.negative) {
            sum = a.mantissa + bm;
        } else if (a.mantissa >= bm) {
            sum = a.mantissa - bm;
        } else {
            sum = bm - a.mantissa;
            // With opposite signs the smaller magnitude is subtracted from the larger, and the
            // result takes the sign of the larger.
            negative = b.negative;
        }
        // The common case skips the wide integers. A sum of 2^96 or more goes to Fit, which gives
        // up fraction digits or reports overflow.
        if (sum < kMantissaLimit) {
            return Done({sum, a.scale, negative});
        }
        return Finish(Fit(Wide::From(sum), a.scale, false, negative));
    }
    // Scales differ by 10 to 28 here, so the scaled mantissa can exceed 128 bits but stays below
    // 2^190.
    const Wide x = Wide::From(a.mantissa);
    const Wide y = Scaled(b.mantissa, diff);
    if (a.negative == b.negative) {
        return Finish(Fit(AddWide(x, y), a.scale, false, a.negative));
    }
    const int order = CompareWide(x, y);
    return order >= 0 ? Finish(Fit(SubWide(x, y), a.scale, false, a.negative))
                      : Finish(Fit(SubWide(y, x), a.scale, false, b.negative));
}

// Brings both mantissas to the larger scale before comparing, so trailing zeros do not matter:
// 1.50 and 1.5 both become 150. Up to a difference of 9 the scaled value stays below 2^126 and
// fits a U128. Signs are left to the caller.
int CompareMagnitudes(const Parts& a, const Parts& b) noexcept {
    const int diff = a.scale - b.scale;
    if (diff >= -9 && diff <= 9) {
        const U128 x = diff < 0 ? a.mantissa * kPow10[static_cast<std::size_t>(-diff)] : a.mantissa;
        const U128 y = diff > 0 ? b.mantissa * kPow10[static_cast<std::size_t>(diff)] : b.mantissa;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return diff < 0 ? CompareWide(Scaled(a.mantissa, -diff), Wide::From(b.mantissa))
                    : CompareWide(Wide::From(a.mantissa), Scaled(b.mantissa, diff));
}

// The magnitude rounded (half to even) or truncated to an integer.
enum class ToInteger { kHalfEven, kTruncate, kFloor };

U128 Integral(const Parts& p, ToInteger how) noexcept {
    Wide n = Wide::From(p.mantissa);
    Dropped dropped;
    DropDigits(n, p.scale, dropped);
    U128 value = n.Low();
    // Flooring a negative value with a nonzero fraction enlarges its magnitude: -2.1 has magnitude
    // 2 after the drop and becomes 3, for -3. Adding one cannot pass 96 bits, because it happens
    // only when at least one digit was dropped.
    const bool up =
        how == ToInteger::kHalfEven ? RoundsUp(n, dropped) : how == ToInteger::kFloor && p.negative && !dropped.Exact();
    return up ? value + 1 : value;
}

// A magnitude and sign as an int64_t, if it is one.
DecimalResult<std::int64_t> SignedFrom(U128 magnitude, bool negative) noexcept {
    constexpr U128 kMax = std::numeric_limits<std::int64_t>::max();
    if (magnitude <= kMax) {
        const auto value = static_cast<std::int64_t>(magnitude);
        return {DecimalStatus::kOk, negative ? -value : value};
    }
    // -2^63 is a valid int64_t, but its magnitude is one past the positive maximum, so it cannot
    // go through the negation above.
    if (negative && magnitude == kMax + 1) {
        return {DecimalStatus::kOk, std::numeric_limits<std::int64_t>::min()};
    }
    return Failed<std::int64_t>(DecimalStatus::kOverflow);
}

// Negates in unsigned arithmetic, as negating the smallest int64_t would overflow; for that value
// 0 - 2^63 wraps to 2^63, its magnitude.
std::uint64_t MagnitudeOf(std::int64_t value) noexcept {
    const auto bits = static_cast<std::uint64_t>(value);
    return value < 0 ? 0 - bits : bits;
}

// Removes trailing zeros down to scale 0.
void StripZeros(Parts& p) noexcept {
    if (p.mantissa == 0) {
        p.scale = 0;
        return;
    }
    // 1500 at scale 3 becomes 15 at scale 1. Zeros of the integer part stay, as the loop ends at
    // scale 0: 100 remains 100.
    while (p.scale > 0 && p.mantissa % 10 == 0) {
        p.mantissa /= 10;
        --p.scale;
    }
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Significant digits of text kept exactly; more only count as nonzero or
// not, which is enough: a number of 80 digits loses 51 of them to fit.
constexpr int kTextDigits = 80;

}  // namespace

// The switch has no default; a value outside the enumerators falls through to E_UNEXPECTED.
HRESULT ToHresult(DecimalStatus status) noexcept {
    switch (status) {
        case DecimalStatus::kOk:
            return S_OK;
        case DecimalStatus::kOverflow:
            return DISP_E_OVERFLOW;
        case DecimalStatus::kInvalid:
            return E_INVALIDARG;
        case DecimalStatus::kDivideByZero:
            return DISP_E_DIVBYZERO;
        case DecimalStatus::kMalformed:
            return DISP_E_TYPEMISMATCH;
    }
    return E_UNEXPECTED;
}

// Has to come before Unpack in each call that takes a DECIMAL: the code after it relies on a scale
// of at most 28, for instance to size the digit buffer in DecimalToText and to bound the wide
// integers.
bool IsValidDecimal(const DECIMAL& d) noexcept {
    return d.wReserved == 0 && d.scale <= kMaxDecimalScale && (d.sign & ~DECIMAL_NEG) == 0;
}

DecimalResult<DECIMAL> DecimalAdd(const DECIMAL& left, const DECIMAL& right) noexcept {
    if (!IsValidDecimal(left) || !IsValidDecimal(right)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    return AddParts(Unpack(left), Unpack(right));
}

// Subtraction is addition with the right sign flipped. A zero may briefly become negative here,
// which Pack undoes.
DecimalResult<DECIMAL> DecimalSub(const DECIMAL& left, const DECIMAL& right) noexcept {
    if (!IsValidDecimal(left) || !IsValidDecimal(right)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    Parts negated = Unpack(right);
    negated.negative = !negated.negative;
    return AddParts(Unpack(left), negated);
}

DecimalResult<DECIMAL> DecimalMul(const DECIMAL& left, const DECIMAL& right) noexcept {
    if (!IsValidDecimal(left) || !IsValidDecimal(right)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    const Parts a = Unpack(left);
    const Parts b = Unpack(right);
    const int scale = a.scale + b.scale;
    const bool negative = a.negative != b.negative;
    // Two mantissas below 2^64 have a product below 2^128, so plain U128 arithmetic is enough.
    if ((a.mantissa >> 64) == 0 && (b.mantissa >> 64) == 0) {
        const U128 product = a.mantissa * b.mantissa;
        // Both tests are needed: the scales add up to as much as 56, so even a tiny product may
        // have too many places. 1.5 * 0.25 is 15 * 25 = 375 at scale 3, within both limits.
        if (product < kMantissaLimit && scale <= kMaxDecimalScale) {
            return Done({product, scale, negative});
        }
        return Finish(Fit(Wide::From(product), scale, false, negative));
    }
    return Finish(Fit(MulWide(a.mantissa, b.mantissa), scale, false, negative));
}

DecimalResult<DECIMAL> DecimalDiv(const DECIMAL& left, const DECIMAL& right) noexcept {
    if (!IsValidDecimal(left) || !IsValidDecimal(right)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    const Parts a = Unpack(left);
    const Parts b = Unpack(right);
    if (b.mantissa == 0) {
        return Failed<DECIMAL>(DecimalStatus::kDivideByZero);
    }
    // The quotient at scale 29, one place past the most there can be, with
    // the remainder as the sticky part below it: a.m * 10^(29 - a.s + b.s)
    // is below 2^96 * 10^57 < 2^286.
    constexpr int kGuardScale = kMaxDecimalScale + 1;
    // The power of ten is between 1 and 57, so it is not negative. For 2 / 3 the quotient at scale
    // 29 is 29 sixes with a remainder; Fit drops the last 6 and rounds up, giving 28 places that
    // end in 7.
    Wide n = Scaled(a.mantissa, kGuardScale - a.scale + b.scale);
    const U128 rem = n.DivMod(b.mantissa);
    bool exact = false;
    DecimalResult<Parts> fitted = Fit(n, kGuardScale, rem != 0, a.negative != b.negative, &exact);
    // Only an exact quotient is shortened: 1 / 8 comes out of Fit at scale 28 and becomes 0.125 at
    // scale 3. A rounded one keeps the scale it was rounded at.
    if (fitted.Ok() && exact) {
        StripZeros(fitted.value);
    }
    return Finish(fitted);
}

DecimalResult<int> DecimalCompare(const DECIMAL& left, const DECIMAL& right) noexcept {
    if (!IsValidDecimal(left) || !IsValidDecimal(right)) {
        return Failed<int>(DecimalStatus::kInvalid);
    }
    const Parts a = Unpack(left);
    const Parts b = Unpack(right);
    // Zero gets sign 0 whatever its sign bit says, which makes -0 equal to 0. Differing signs
    // settle the order without looking at magnitudes.
    const int signA = a.mantissa == 0 ? 0 : (a.negative ? -1 : 1);
    const int signB = b.mantissa == 0 ? 0 : (b.negative ? -1 : 1);
    if (signA != signB || signA == 0) {
        return {DecimalStatus::kOk, signA < signB ? -1 : (signA > signB ? 1 : 0)};
    }
    const int order = CompareMagnitudes(a, b);
    // Between two negative values the larger magnitude is the smaller number.
    return {DecimalStatus::kOk, a.negative ? -order : order};
}

DecimalResult<DECIMAL> DecimalRound(const DECIMAL& d, int places) noexcept {
    if (!IsValidDecimal(d) || places < 0) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    Parts p = Unpack(d);
    if (places >= p.scale) {
        return Done(p);
    }
    Wide n = Wide::From(p.mantissa);
    Dropped dropped;
    DropDigits(n, p.scale - places, dropped);
    // At least one digit was dropped, so adding one stays well within 96 bits. To 2 places, 2.345
    // gives 2.34 and 2.355 gives 2.36; 1.999 gives 2.00, still at scale 2.
    p.mantissa = n.Low() + (RoundsUp(n, dropped) ? 1 : 0);
    p.scale = places;
    return Done(p);
}

DecimalResult<DECIMAL> DecimalNegate(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    Parts p = Unpack(d);
    p.negative = !p.negative;
    return Done(p);
}

DecimalResult<DECIMAL> DecimalAbs(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    Parts p = Unpack(d);
    p.negative = false;
    return Done(p);
}

DecimalResult<DECIMAL> DecimalFix(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    const Parts p = Unpack(d);
    // Discards the fraction whatever the sign: -2.7 gives -2, and -0.7 gives an unsigned 0 because
    // Pack clears the sign.
    return Done({Integral(p, ToInteger::kTruncate), 0, p.negative});
}

DecimalResult<DECIMAL> DecimalInt(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<DECIMAL>(DecimalStatus::kInvalid);
    }
    const Parts p = Unpack(d);
    // Rounds toward minus infinity: 2.7 gives 2 and -2.1 gives -3.
    return Done({Integral(p, ToInteger::kFloor), 0, p.negative});
}

DECIMAL DecimalFromInt64(std::int64_t value) noexcept { return Pack({MagnitudeOf(value), 0, value < 0}); }

DECIMAL DecimalFromUint64(std::uint64_t value) noexcept { return Pack({value, 0, false}); }

DecimalResult<std::int64_t> DecimalToInt64(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<std::int64_t>(DecimalStatus::kInvalid);
    }
    const Parts p = Unpack(d);
    // Rounding comes before the range check, so a value half above the largest int64_t ties to the
    // even number past it and overflows, while one half below the smallest ties back to it and
    // fits.
    return SignedFrom(Integral(p, ToInteger::kHalfEven), p.negative);
}

DecimalResult<std::uint64_t> DecimalToUint64(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<std::uint64_t>(DecimalStatus::kInvalid);
    }
    const Parts p = Unpack(d);
    const U128 magnitude = Integral(p, ToInteger::kHalfEven);
    // The magnitude is tested after rounding, so a small negative value that rounds to 0 is
    // accepted.
    if ((p.negative && magnitude != 0) || magnitude > std::numeric_limits<std::uint64_t>::max()) {
        return Failed<std::uint64_t>(DecimalStatus::kOverflow);
    }
    return {DecimalStatus::kOk, static_cast<std::uint64_t>(magnitude)};
}

DecimalResult<DECIMAL> DecimalFromDouble(double value, int digits) noexcept {
    if (!std::isfinite(value)) {
        return Failed<DECIMAL>(DecimalStatus::kOverflow);
    }
    // Also catches -0.0, which compares equal to 0 and so comes out unsigned.
    if (value == 0) {
        return Done({});
    }
    // The digits rounded from the double's exact value: the shortest text is
    // not used, as "0.3" must come out of 0.1 + 0.2 however its binary value
    // ends.
    std::array<char, 32> text{};
    // Scientific form has one digit before the point, hence digits - 1 after it. With 17 digits
    // the text needs at most 24 characters, so it fits the buffer.
    const std::to_chars_result written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific, digits - 1);
    DecimalResult<DECIMAL> parsed = DecimalFromText({text.data(), static_cast<std::size_t>(written.ptr - text.data())});
    if (!parsed.Ok()) {
        return parsed;
    }
    Parts p = Unpack(parsed.value);
    // The printed text is padded to the full digit count: 0.1 arrives as "1.00000000000000e-01",
    // or 10^14 at scale 15, and is stripped to 1 at scale 1. A value too small for 28 places
    // arrives as 0 at scale 28 and ends at scale 0.
    StripZeros(p);
    return Done(p);
}

DecimalResult<double> DecimalToDouble(const DECIMAL& d) noexcept {
    // Going through the exact text lets from_chars round once to the nearest double; dividing a
    // converted mantissa by a power of ten could round more than once. The validity check happens
    // in DecimalToText.
    const DecimalResult<DecimalText> text = DecimalToText(d);
    if (!text.Ok()) {
        return Failed<double>(text.status);
    }
    double value = 0;
    std::from_chars(text.value.chars.data(), text.value.chars.data() + text.value.length, value);
    return {DecimalStatus::kOk, value};
}

DECIMAL DecimalFromCurrency(CY value) noexcept { return Pack({MagnitudeOf(value.int64), 4, value.int64 < 0}); }

DecimalResult<CY> DecimalToCurrency(const DECIMAL& d) noexcept {
    constexpr int kCurrencyScale = 4;
    if (!IsValidDecimal(d)) {
        return Failed<CY>(DecimalStatus::kInvalid);
    }
    Parts p = Unpack(d);
    U128 units = 0;
    if (p.scale <= kCurrencyScale) {
        units = p.mantissa * kPow10[static_cast<std::size_t>(kCurrencyScale - p.scale)];  // below 2^110
    } else {
        Wide n = Wide::From(p.mantissa);
        Dropped dropped;
        DropDigits(n, p.scale - kCurrencyScale, dropped);
        // Scale 4 means the result counts ten-thousandths. 1.23455 drops its last 5, a tie on the
        // odd 12345, and becomes 12346, or 1.2346.
        units = n.Low() + (RoundsUp(n, dropped) ? 1 : 0);
    }
    // Up to here units may be far wider than 64 bits; SignedFrom makes the range check.
    const DecimalResult<std::int64_t> count = SignedFrom(units, p.negative);
    if (!count.Ok()) {
        return Failed<CY>(count.status);
    }
    CY cy{};
    cy.int64 = count.value;
    return {DecimalStatus::kOk, cy};
}

DecimalResult<DecimalText> DecimalToText(const DECIMAL& d) noexcept {
    if (!IsValidDecimal(d)) {
        return Failed<DecimalText>(DecimalStatus::kInvalid);
    }
    const Parts p = Unpack(d);
    // The mantissa's digits, least significant first, padded with zeros to
    // one more than the scale (the integer part's "0").
    std::array<char, 40> digits{};
    std::size_t cDigits = 0;
    U128 m = p.mantissa;
    // A do loop, so a zero mantissa still yields one digit.
    do {
        digits[cDigits++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    // For 5 at scale 2 the digits become 5, 0, 0, which the loop below writes in reverse as
    // "0.05".
    while (cDigits < static_cast<std::size_t>(p.scale) + 1) {
        digits[cDigits++] = '0';
    }
    DecimalText text;
    std::size_t n = 0;
    if (p.negative && p.mantissa != 0) {
        text.chars[n++] = '-';
    }
    for (std::size_t i = cDigits; i-- > 0;) {
        text.chars[n++] = digits[i];
        // Digit i stands for 10^(i - scale), so the point follows the digit where i equals scale.
        // At scale 0 that is the last digit, and no point is written.
        if (i == static_cast<std::size_t>(p.scale) && i != 0) {
            text.chars[n++] = '.';
        }
    }
    text.length = n;
    return {DecimalStatus::kOk, text};
}

DecimalResult<DECIMAL> DecimalFromText(std::string_view text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The digits from the first nonzero one, kTextDigits of them kept.
    Wide digits;
    int cKept = 0;
    bool sticky = false;        // a nonzero digit past the kept ones
    std::int64_t exponent = 0;  // of the last kept digit
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < n; ++i) {
        const char c = text[i];
        // Only the first point is accepted. A second one fails the digit test, ends the loop and
        // leaves text behind that makes the whole malformed.
        if (c == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!IsDigit(c)) {
            break;
        }
        anyDigit = true;
        const auto digit = static_cast<std::uint32_t>(c - '0');
        if (inFraction) {
            --exponent;
        }
        // Leading zeros are not kept, but those after the point have already lowered the exponent:
        // "0.05" gives digits 5 with exponent -2.
        if (cKept == 0 && digit == 0) {
            continue;
        }
        if (cKept < kTextDigits) {
            digits.MulSmall(10);
            // Multiplying leaves an empty number empty, so the first digit, nonzero by the test
            // above, is pushed as the first limb.
            if (digits.IsZero()) {
                digits.Push(digit);
            } else {
                digits.AddSmall(digit);
            }
            ++cKept;
        } else {
            sticky = sticky || digit != 0;
            // In the integer part a dropped digit makes the kept number ten times too small, which
            // this corrects. In the fraction it cancels the decrement made above.
            ++exponent;  // the digit dropped stands for a place
        }
    }
    // Rejects the empty text, a lone sign or point, and an exponent with no digits before it.
    if (!anyDigit) {
        return Failed<DECIMAL>(DecimalStatus::kMalformed);
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == n || !IsDigit(text[i])) {
            return Failed<DECIMAL>(DecimalStatus::kMalformed);
        }
        std::int64_t written = 0;
        for (; i < n && IsDigit(text[i]); ++i) {
            // The cap keeps the multiplication from overflowing however many exponent digits are
            // written.
            written = std::min<std::int64_t>((written * 10) + (text[i] - '0'), 1'000'000'000);
        }
        exponent += negativeExponent ? -written : written;
    }
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    if (i != n) {
        return Failed<DECIMAL>(DecimalStatus::kMalformed);
    }
    if (digits.IsZero()) {
        // A zero keeps the scale it was written with, up to 28: "0.000" has scale 3, and "0e5" has
        // scale 0.
        const std::int64_t scale = std::clamp<std::int64_t>(-exponent, 0, kMaxDecimalScale);
        return Done({0, static_cast<int>(scale), false});
    }
    if (exponent >= 0) {
        // At least 10^(cKept - 1 + exponent): 10^29 and above overflow.
        if (cKept + exponent > 29) {
            return Failed<DECIMAL>(DecimalStatus::kOverflow);
        }
        digits.MulPow10(static_cast<int>(exponent));
        return Finish(Fit(digits, 0, sticky, negative));
    }
    // Below 10^(cKept + exponent): below 10^-30 it rounds to 0 at scale 28.
    if (cKept + exponent <= -30) {
        return Done({0, kMaxDecimalScale, false});
    }
    // Values near the limit are left to Fit's rounding: "6e-29" becomes 1 at scale 28, while
    // "5e-29" is a tie and goes to the even 0.
    return Finish(Fit(digits, static_cast<int>(-exponent), sticky, negative));
}

}  // namespace automation::detail
