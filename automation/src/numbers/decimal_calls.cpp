// SPDX-License-Identifier: MIT
// The flat decimal and currency calls: checks of their pointers, the work
// in numbers/decimal.h, and the result stored only on success.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "automation/automation.h"
#include "numbers/decimal.h"

namespace {

using automation::detail::DecimalResult;
using automation::detail::DecimalStatus;
using automation::detail::ToHresult;

// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef __int128 I128;
__extension__ typedef unsigned __int128 U128;
// NOLINTEND(modernize-use-using)

HRESULT Store(const DecimalResult<DECIMAL>& result, DECIMAL* pdecResult) noexcept {
    if (result.Ok()) {
        *pdecResult = result.value;
    }
    return ToHresult(result.status);
}

// An operation on two decimals by the general path.
template <typename Operation>
// Out of line: the slow path, kept apart from the calls' inline fast paths.
[[gnu::noinline]] HRESULT BinarySlowly(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult,
                                       Operation operation) noexcept {
    if (pdecLeft == nullptr || pdecRight == nullptr || pdecResult == nullptr) {
        return E_INVALIDARG;
    }
    return Store(operation(*pdecLeft, *pdecRight), pdecResult);
}

template <typename Operation>
HRESULT Unary(const DECIMAL* pdecIn, DECIMAL* pdecResult, Operation operation) noexcept {
    if (pdecIn == nullptr || pdecResult == nullptr) {
        return E_INVALIDARG;
    }
    return Store(operation(*pdecIn), pdecResult);
}

// The common case of a sum or product, inline: operands of up to 64 bits
// whose exact result fits at its natural scale. False sends the call to the
// general path (which also checks the operands anew).
constexpr std::uint64_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Valid, with Hi32 zero: the first eight bytes (wReserved, scale, sign,
// Hi32) are zero but for the scale and DECIMAL_NEG, and the scale is 28 or
// less.
bool IsSmallValid(const DECIMAL& d) noexcept {
    static_assert(offsetof(DECIMAL, wReserved) == 0 && offsetof(DECIMAL, Hi32) == 4 && sizeof(DECIMAL) == 16);
    std::uint64_t head = 0;
    std::memcpy(&head, &d, sizeof head);
    constexpr std::uint64_t kScale = 0xFFU << 16;
    constexpr std::uint64_t kSign = std::uint64_t{DECIMAL_NEG} << 24;
    return (head & ~(kScale | kSign)) == 0 &&
           (head & kScale) <= (std::uint64_t{automation::detail::kMaxDecimalScale} << 16);
}

void StoreFast(U128 mantissa, int scale, BYTE sign, DECIMAL* pdecResult) noexcept {
    DECIMAL result{};
    result.scale = static_cast<BYTE>(scale);
    result.sign = mantissa != 0 ? sign : BYTE{0};
    result.Hi32 = static_cast<ULONG>(mantissa >> 64);
    result.Lo64 = static_cast<ULONGLONG>(mantissa);
    *pdecResult = result;
}

bool AddFast(const DECIMAL& left, const DECIMAL& right, BYTE rightSign, DECIMAL* pdecResult) noexcept {
    if (!IsSmallValid(left) || !IsSmallValid(right)) {
        return false;
    }
    const int scale = left.scale > right.scale ? left.scale : right.scale;
    const int shiftLeft = scale - left.scale;
    const int shiftRight = scale - right.scale;
    if (shiftLeft > 9 || shiftRight > 9) {
        return false;
    }
    // Below 2^94 each: the sum stays below 2^95.
    const U128 x = U128{left.Lo64} * kPow10[shiftLeft];
    const U128 y = U128{right.Lo64} * kPow10[shiftRight];
    if (left.sign == rightSign) {
        StoreFast(x + y, scale, left.sign, pdecResult);
    } else if (x >= y) {
        StoreFast(x - y, scale, left.sign, pdecResult);
    } else {
        StoreFast(y - x, scale, rightSign, pdecResult);
    }
    return true;
}

bool MulFast(const DECIMAL& left, const DECIMAL& right, DECIMAL* pdecResult) noexcept {
    // Both valid with Hi32 zero when neither head has a bit beyond the
    // scale and DECIMAL_NEG and the scales add up to 28 or less.
    std::uint64_t headLeft = 0;
    std::uint64_t headRight = 0;
    std::memcpy(&headLeft, &left, sizeof headLeft);
    std::memcpy(&headRight, &right, sizeof headRight);
    constexpr std::uint64_t kScale = 0xFFU << 16;
    constexpr std::uint64_t kSign = std::uint64_t{DECIMAL_NEG} << 24;
    if (((headLeft | headRight) & ~(kScale | kSign)) != 0) {
        return false;
    }
    const auto scale = static_cast<int>(((headLeft & kScale) + (headRight & kScale)) >> 16);
    const U128 product = U128{left.Lo64} * right.Lo64;
    if (scale > automation::detail::kMaxDecimalScale || (product >> 96) != 0) {
        return false;
    }
    StoreFast(product, scale, static_cast<BYTE>((headLeft ^ headRight) >> 24), pdecResult);
    return true;
}

HRESULT Order(int order) noexcept { return order < 0 ? VARCMP_LT : (order > 0 ? VARCMP_GT : VARCMP_EQ); }

constexpr std::int64_t kCurrencyUnit = 10000;

// n / divisor (divisor > 0) rounded half to even.
I128 DivideHalfEven(I128 n, I128 divisor) noexcept {
    I128 q = n / divisor;  // toward zero
    const I128 r = n % divisor;
    const I128 twice = (r < 0 ? -r : r) * 2;
    if (twice > divisor || (twice == divisor && (q & 1) != 0)) {
        q += n < 0 ? -1 : 1;
    }
    return q;
}

HRESULT StoreCurrency(I128 units, CY* pcyResult) noexcept {
    if (units < std::numeric_limits<std::int64_t>::min() || units > std::numeric_limits<std::int64_t>::max()) {
        return DISP_E_OVERFLOW;
    }
    pcyResult->int64 = static_cast<std::int64_t>(units);
    return S_OK;
}

}  // namespace

HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    if (pdecLeft != nullptr && pdecRight != nullptr && pdecResult != nullptr &&
        AddFast(*pdecLeft, *pdecRight, pdecRight->sign, pdecResult)) {
        return S_OK;
    }
    return BinarySlowly(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalAdd);
}

HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    if (pdecLeft != nullptr && pdecRight != nullptr && pdecResult != nullptr &&
        AddFast(*pdecLeft, *pdecRight, static_cast<BYTE>(pdecRight->sign ^ DECIMAL_NEG), pdecResult)) {
        return S_OK;
    }
    return BinarySlowly(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalSub);
}

HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    if (pdecLeft != nullptr && pdecRight != nullptr && pdecResult != nullptr &&
        MulFast(*pdecLeft, *pdecRight, pdecResult)) {
        return S_OK;
    }
    return BinarySlowly(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalMul);
}

HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    return BinarySlowly(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalDiv);
}

HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight) noexcept {
    if (pdecLeft == nullptr || pdecRight == nullptr) {
        return E_INVALIDARG;
    }
    const DecimalResult<int> order = automation::detail::DecimalCompare(*pdecLeft, *pdecRight);
    return order.Ok() ? Order(order.value) : ToHresult(order.status);
}

HRESULT VarDecRound(LPDECIMAL pdecIn, int cDecimals, LPDECIMAL pdecResult) noexcept {
    return Unary(pdecIn, pdecResult,
                 [cDecimals](const DECIMAL& d) { return automation::detail::DecimalRound(d, cDecimals); });
}

HRESULT VarDecNeg(LPDECIMAL pdecIn, LPDECIMAL pdecResult) noexcept {
    return Unary(pdecIn, pdecResult, automation::detail::DecimalNegate);
}

HRESULT VarDecAbs(LPDECIMAL pdecIn, LPDECIMAL pdecResult) noexcept {
    return Unary(pdecIn, pdecResult, automation::detail::DecimalAbs);
}

HRESULT VarDecFix(LPDECIMAL pdecIn, LPDECIMAL pdecResult) noexcept {
    return Unary(pdecIn, pdecResult, automation::detail::DecimalFix);
}

HRESULT VarDecInt(LPDECIMAL pdecIn, LPDECIMAL pdecResult) noexcept {
    return Unary(pdecIn, pdecResult, automation::detail::DecimalInt);
}

HRESULT VarCyAdd(CY cyLeft, CY cyRight, LPCY pcyResult) noexcept {
    if (pcyResult == nullptr) {
        return E_INVALIDARG;
    }
    return StoreCurrency(I128{cyLeft.int64} + cyRight.int64, pcyResult);
}

HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult) noexcept {
    if (pcyResult == nullptr) {
        return E_INVALIDARG;
    }
    // Below 2^126 in magnitude: the product of two counts fits.
    return StoreCurrency(DivideHalfEven(I128{cyLeft.int64} * cyRight.int64, kCurrencyUnit), pcyResult);
}

HRESULT VarCyCmp(CY cyLeft, CY cyRight) noexcept {
    return Order(cyLeft.int64 < cyRight.int64 ? -1 : (cyLeft.int64 > cyRight.int64 ? 1 : 0));
}

HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult) noexcept {
    if (pcyResult == nullptr || cDecimals < 0) {
        return E_INVALIDARG;
    }
    if (cDecimals >= 4) {
        *pcyResult = cyIn;
        return S_OK;
    }
    I128 step = 1;
    for (int i = cDecimals; i < 4; ++i) {
        step *= 10;
    }
    return StoreCurrency(DivideHalfEven(cyIn.int64, step) * step, pcyResult);
}
