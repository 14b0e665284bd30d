// The flat interface's published widths and values: code written for the
// platform depends on them, so a slip here would break it silently.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "automation/automation.h"

namespace {

static_assert(std::is_same_v<HRESULT, std::int32_t> && std::is_same_v<LONG, std::int32_t>);
static_assert(std::is_same_v<ULONG, std::uint32_t> && std::is_same_v<UINT, std::uint32_t> &&
              std::is_same_v<DWORD, std::uint32_t>);
static_assert(std::is_same_v<VARTYPE, std::uint16_t>);
static_assert(std::is_same_v<OLECHAR, char16_t> && std::is_same_v<BSTR, OLECHAR*>);
static_assert(offsetof(SAFEARRAYBOUND, cElements) == 0 && offsetof(SAFEARRAYBOUND, lLbound) == 4);

TEST(Interface, StatusCodesHaveThePlatformsValues) {
    const std::pair<HRESULT, std::uint32_t> codes[] = {
        {S_OK, 0},
        {E_INVALIDARG, 0x80070057U},
        {E_OUTOFMEMORY, 0x8007000EU},
        {DISP_E_BADINDEX, 0x8002000BU},
        {DISP_E_BADVARTYPE, 0x80020008U},
        {HRESULT_NO_UNICODE_TRANSLATION, 0x80070459U},
        {HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY), 0x8007000EU},
        {HRESULT_FROM_ERROR(ERROR_INVALID_PARAMETER), 0x80070057U},
        {HRESULT_FROM_ERROR(ERROR_SUCCESS), 0},
        {HRESULT_FROM_ERROR(ERROR_NO_UNICODE_TRANSLATION), 0x80070459U},
        {HRESULT_FROM_ERROR(0x12345U), 0x80072345U},  // the low 16 bits, in facility 7
    };
    static_assert(HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY) == E_OUTOFMEMORY, "a constant expression");
    for (const auto& [hr, expected] : codes) {
        EXPECT_EQ(static_cast<std::uint32_t>(hr), expected);
    }
    EXPECT_TRUE(FAILED(E_OUTOFMEMORY));
    EXPECT_TRUE(SUCCEEDED(S_OK));
}

TEST(Interface, VariantTypeTagsHaveThePlatformsValues) {
    EXPECT_EQ(VT_EMPTY, 0);
    EXPECT_EQ(VT_I4, 3);
    EXPECT_EQ(VT_BSTR, 8);
    EXPECT_EQ(VT_VARIANT, 12);
    EXPECT_EQ(CP_ACP, 0U);
    EXPECT_EQ(CP_UTF8, 65001U);
}

}  // namespace
