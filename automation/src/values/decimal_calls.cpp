// The flat decimal and currency calls: checks of their pointers, the work
// in values/decimal.h, and the result stored only on success.
#include <cstdint>
#include <limits>

#include "automation/automation.h"
#include "values/decimal.h"

namespace {

using automation::detail::DecimalResult;
using automation::detail::DecimalStatus;
using automation::detail::ToHresult;

// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef __int128 I128;
// NOLINTEND(modernize-use-using)

HRESULT Store(const DecimalResult<DECIMAL>& result, DECIMAL* pdecResult) noexcept {
    // A failed operation leaves *pdecResult as it was; the status alone decides which HRESULT the
    // caller gets.
    if (result.Ok()) {
        *pdecResult = result.value;
    }
    return ToHresult(result.status);
}

// Checks the pointers before reading through them, then runs the whole operation before Store
// writes, so pdecResult may point at one of the operands.
template <typename Operation>
HRESULT Binary(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult, Operation operation) noexcept {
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

// The order travels in the HRESULT itself, so a caller must compare it with the VARCMP_ values:
// SUCCEEDED does not tell less from greater.
HRESULT Order(int order) noexcept { return order < 0 ? VARCMP_LT : (order > 0 ? VARCMP_GT : VARCMP_EQ); }

// A CY counts ten-thousandths: 1.5 is held as 15000.
constexpr std::int64_t kCurrencyUnit = 10000;

// n / divisor (divisor > 0) rounded half to even.
I128 DivideHalfEven(I128 n, I128 divisor) noexcept {
    I128 q = n / divisor;  // toward zero
    const I128 r = n % divisor;
    // The remainder takes the sign of n, so its magnitude is doubled and compared with the
    // divisor, which finds the half without a fraction.
    const I128 twice = (r < 0 ? -r : r) * 2;
    // On an exact half only an odd quotient moves, away from zero: with divisor 10, -25 gives q =
    // -2 and stays, while -35 gives q = -3 and becomes -4.
    if (twice > divisor || (twice == divisor && (q & 1) != 0)) {
        q += n < 0 ? -1 : 1;
    }
    return q;
}

HRESULT StoreCurrency(I128 units, CY* pcyResult) noexcept {
    // The range is tested in 128 bits, before the cast below could drop high bits; on overflow
    // *pcyResult is not written.
    if (units < std::numeric_limits<std::int64_t>::min() || units > std::numeric_limits<std::int64_t>::max()) {
        return DISP_E_OVERFLOW;
    }
    pcyResult->int64 = static_cast<std::int64_t>(units);
    return S_OK;
}

}  // namespace



HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    return Binary(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalAdd);
}

HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    return Binary(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalSub);
}

HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    return Binary(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalMul);
}

HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) noexcept {
    return Binary(pdecLeft, pdecRight, pdecResult, automation::detail::DecimalDiv);
}

HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight) noexcept {
    if (pdecLeft == nullptr || pdecRight == nullptr) {
        return E_INVALIDARG;
    }
    // A failed comparison has no order to report, so its error is returned in place of a VARCMP_
    // value.
    const DecimalResult<int> order = automation::detail::DecimalCompare(*pdecLeft, *pdecRight);
    return order.Ok() ? Order(order.value) : ToHresult(order.status);
}

// cDecimals is passed on unchecked: DecimalRound judges it, and its status becomes the result.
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
    // Widening the left operand makes the whole addition 128-bit, so the sum cannot overflow
    // before StoreCurrency tests it.
    return StoreCurrency(I128{cyLeft.int64} + cyRight.int64, pcyResult);
}

// The raw product carries the scale twice, so one division by the unit restores it: 1.5 * 2.5 is
// 15000 * 25000 = 375000000, which becomes 37500, or 3.75.
HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult) noexcept {
    if (pcyResult == nullptr) {
        return E_INVALIDARG;
    }
    // Below 2^126 in magnitude: the product of two counts fits.
    return StoreCurrency(DivideHalfEven(I128{cyLeft.int64} * cyRight.int64, kCurrencyUnit), pcyResult);
}

HRESULT VarCyCmp(CY cyLeft, CY cyRight) noexcept {
    // Compared directly, as the difference of two distant values could overflow 64 bits.
    return Order(cyLeft.int64 < cyRight.int64 ? -1 : (cyLeft.int64 > cyRight.int64 ? 1 : 0));
}

HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult) noexcept {
    if (pcyResult == nullptr || cDecimals < 0) {
        return E_INVALIDARG;
    }
    // A CY has four decimals, so there is nothing to round away.
    if (cDecimals >= 4) {
        *pcyResult = cyIn;
        return S_OK;
    }
    // The step is the last kept decimal in CY units: for cDecimals = 2 it is 100, and 1.2350
    // (12350) gives 123 and a half, rounded to 124, then 12400.
    I128 step = 1;
    for (int i = cDecimals; i < 4; ++i) {
        step *= 10;
    }
    // Rounding up near the top of the range can pass the largest CY, so this too can return
    // DISP_E_OVERFLOW.
    return StoreCurrency(DivideHalfEven(cyIn.int64, step) * step, pcyResult);
}


