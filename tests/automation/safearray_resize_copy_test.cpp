// SPDX-License-Identifier: MIT
// Resizing an array (SafeArrayRedim) and copying one, whole (SafeArrayCopy)
// or into another of its shape (SafeArrayCopyData): what is kept, released,
// zeroed or copied deeply, and what is refused and left as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "descriptor_fixtures.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::Live;
using testsupport::AllocDescriptorEx;
using testsupport::ArrayInElement;
using testsupport::DescribeArray;
using testsupport::DescribeElementAt;
using testsupport::DescriptorPtr;
using testsupport::FetchBstr;
using testsupport::MakeArray;
using testsupport::MakeI4;
using testsupport::PrintTo;
using testsupport::PutArray;
using testsupport::PutBstr;
using testsupport::SafeArrayPtr;

// ---------------------------------------------------------------------------
// Resizing
// ---------------------------------------------------------------------------

// Every index vector of an array with these bounds (dimension 1 first), in
// data order: dimension 1 fastest.
std::vector<std::vector<LONG>> AllIndices(const std::vector<SAFEARRAYBOUND>& bounds) {
    std::vector<std::vector<LONG>> all;
    // Starts at 1 for the product. A dimension with no elements makes it 0, so the result is empty
    // and the loop below never divides by a zero count.
    std::size_t cElements = 1;
    for (const SAFEARRAYBOUND& bound : bounds) {
        cElements *= bound.cElements;
    }
    for (std::size_t i = 0; i < cElements; ++i) {
        std::vector<LONG> indices;
        // Splits i into one digit per dimension, the remainder giving the index and the quotient
        // passing on to the next. With bounds {2, -1} and {3, 0}, i = 3 gives 3 % 2 = 1, so index
        // 0, then 3 / 2 = 1 and 1 % 3 = 1, so index 1: {0, 1}.
        std::size_t rest = i;
        for (const SAFEARRAYBOUND& bound : bounds) {
            indices.push_back(static_cast<LONG>(bound.lLbound + static_cast<LONG>(rest % bound.cElements)));
            rest /= bound.cElements;
        }
        all.push_back(indices);
    }
    return all;
}

// A value distinct for every index vector.
LONG CodeOf(const std::vector<LONG>& indices) {
    // Gives each index two decimal digits after a leading 1: {-1, 0, 5} becomes 149, 14950,
    // 1495055. Codes stay distinct for indices from -50 to 49, and a fifth dimension would
    // overflow a LONG. The code is even exactly when the last index is, which decides the kind of
    // variant PutCode stores.
    LONG code = 1;
    for (LONG index : indices) {
        code = code * 100 + (index + 50);
    }
    return code;
}

// Stores a VT_BSTR variant of text in an array of variants.
HRESULT PutStringVariant(SAFEARRAY* psa, const std::vector<LONG>& indices, const std::u16string& text) {
    const testsupport::BstrPtr bstr = testsupport::MakeBstr(text);
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    // The variant only borrows the string. SafeArrayPutElement copies it and bstr frees the
    // original, so clearing var as well would free it twice.
    var.bstrVal = bstr.get();
    return SafeArrayPutElement(psa, indices.data(), &var);
}

// Stores the element's code as the array's kind of element: a string, a
// variant (a string for even codes, an integer for odd ones), or an integer.
HRESULT PutCode(SAFEARRAY* psa, VARTYPE vt, const std::vector<LONG>& indices) {
    const LONG code = CodeOf(indices);
    const std::string digits = std::to_string(code);
    // The digits are ASCII, so widening them one by one gives valid UTF-16.
    const std::u16string text = u"s" + std::u16string(digits.begin(), digits.end());
    if (vt == VT_BSTR) {
        return PutBstr(psa, indices, text);
    }
    // Mixing kinds by parity puts elements that own memory next to elements that do not, so a
    // resize has to treat each variant by its own type.
    if (vt == VT_VARIANT && code % 2 == 0) {
        return PutStringVariant(psa, indices, text);
    }
    if (vt == VT_VARIANT) {
        const VARIANT var = MakeI4(code);
        return SafeArrayPutElement(psa, indices.data(), &var);
    }
    // Passes the LONG itself as the element, which is right only for element types of that size,
    // such as the VT_I4 of the table.
    return SafeArrayPutElement(psa, indices.data(), &code);
}

// What a zero element of the kind reads as.
std::string ZeroElement(VARTYPE vt) {
    // These texts must match what DescribeElementAt gives, since Expected compares them with real
    // readings. The default is four zero bytes in hex, so it fits only four-byte elements.
    switch (vt) {
        case VT_BSTR:
            return "null";
        case VT_VARIANT:
            return "empty";
        default:
            return "00000000";
    }
}

// Strings among element descriptions: a string element, or a variant holding one.
std::int64_t CountStrings(const std::vector<std::string>& descriptions) {
    std::int64_t cStrings = 0;
    for (const std::string& text : descriptions) {
        // rfind with position 0 tests for a prefix. The opening quote tells a string from a null
        // one, so "null" and "empty" count as 0 while each stored string counts as 1.
        cStrings += text.rfind('"', 0) == 0 || text.rfind("bstr \"", 0) == 0 ? 1 : 0;
    }
    return cStrings;
}

// One resize: the array's type and first shape, and the bound given to SafeArrayRedim. Only the
// last dimension can change, so newLast replaces bounds.back() and the others stay.
struct RedimCase {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first
    SAFEARRAYBOUND newLast;              // the new bound of the last dimension
};

// Holds indices 5 and 6. In a cube of variants that makes the first layer integers and the second
// strings, by the parity rule of PutCode.
const SAFEARRAYBOUND kCubeLast{2, 5};

// The lower bounds used to fill an array must stay within the index range of CodeOf. newLast is
// free of that limit, because codes are computed from the first bounds only.
const RedimCase kRedimCases[] = {
    {"StringVectorGrows", VT_BSTR, {{3, 2}}, {5, 2}},
    {"StringVectorShrinks", VT_BSTR, {{4, 2}}, {2, 2}},
    {"StringVectorMovesItsLowerBound", VT_BSTR, {{3, 2}}, {3, -10}},
    {"StringVectorEmpties", VT_BSTR, {{3, 2}}, {0, 2}},
    {"StringCubeShrinksAndMoves", VT_BSTR, {{2, -1}, {3, 0}, kCubeLast}, {1, -7}},
    {"VariantVectorGrowsAndMoves", VT_VARIANT, {{3, 0}}, {6, 40}},
    {"VariantCubeGrows", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {4, 5}},
    {"VariantCubeShrinks", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {1, 5}},
    {"VariantCubeEmptiesAtTheLowestLong", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {0, INT_MIN}},
    {"I4VectorShrinks", VT_I4, {{4, 0}}, {1, 0}},
    {"I4CubeGrowsAndMoves", VT_I4, {{2, -1}, {3, 0}, kCubeLast}, {3, 100}},
    {"I4CubeEmpties", VT_I4, {{2, -1}, {3, 0}, kCubeLast}, {0, 5}},
};

// Predicts the contents from the index vectors alone, without looking at memory layout, so the
// prediction is independent of how the resize moves data.
class Redim : public ::testing::TestWithParam<RedimCase> {
protected:
    // The elements an array with these bounds should read as, given the
    // elements before the resize: the last dimension keeps its elements by
    // position from its (new) lower bound; new ones are zero.
    static std::vector<std::string> Expected(const std::vector<SAFEARRAYBOUND>& newBounds,
                                             const std::vector<std::vector<LONG>>& oldIndices,
                                             const std::vector<std::string>& oldElements) {
        const RedimCase& c = GetParam();
        const SAFEARRAYBOUND& oldLast = c.bounds.back();
        std::vector<std::string> expected;
        for (const std::vector<LONG>& indices : AllIndices(newBounds)) {
            std::vector<LONG> oldIndex = indices;
            // Elements are matched by their distance from the lower bound, not by index. The
            // distance is taken in 64 bits because two LONGs can lie further apart than a LONG
            // holds.
            const std::int64_t position = std::int64_t{indices.back()} - newBounds.back().lLbound;
            // Maps the position back to the old bound. When {3, 2} becomes {3, -10}, the new index
            // -9 is position 1, which was index 3.
            oldIndex.back() = static_cast<LONG>(oldLast.lLbound + position);
            std::string element = ZeroElement(c.vt);
            // A position past the old count skips the search and keeps the zero element. When {3,
            // 2} grows to {5, 2}, index 5 is position 3, which is not below 3, so it must read as
            // zero.
            for (std::size_t i = 0; i < oldIndices.size() && position < std::int64_t{oldLast.cElements}; ++i) {
                if (oldIndices[i] == oldIndex) {
                    element = oldElements[i];
                }
            }
            expected.push_back(element);
        }
        return expected;
    }

    // Reads in the order of AllIndices, as Expected does, so the two lists can be compared element
    // by element.
    static std::vector<std::string> Read(SAFEARRAY* psa, const std::vector<SAFEARRAYBOUND>& bounds) {
        std::vector<std::string> elements;
        for (const std::vector<LONG>& indices : AllIndices(bounds)) {
            elements.push_back(DescribeElementAt(psa, indices));
        }
        return elements;
    }
};

// Resizes to the new bound and then back to the first. After each step it compares both the
// readings and the number of live strings, so a leak shows even when the contents are right.
TEST_P(Redim, KeepsWhatFitsReleasesWhatFallsOffAndZeroesWhatIsNew) {
    const RedimCase& c = GetParam();
    const auto before = Live();
    SafeArrayPtr psa = MakeArray(c.vt, c.bounds);
    ASSERT_NE(psa, nullptr);
    const std::vector<std::vector<LONG>> oldIndices = AllIndices(c.bounds);
    for (const std::vector<LONG>& indices : oldIndices) {
        ASSERT_EQ(PutCode(psa.get(), c.vt, indices), S_OK);
    }
    const std::vector<std::string> oldElements = Read(psa.get(), c.bounds);
    // Checks the counting itself before any resize: each string described must be one live
    // allocation, or the later counts would prove nothing.
    ASSERT_EQ(Live().strings, before.strings + CountStrings(oldElements));

    std::vector<SAFEARRAYBOUND> newBounds = c.bounds;
    newBounds.back() = c.newLast;
    ASSERT_EQ(SafeArrayRedim(psa.get(), &c.newLast), S_OK);
    // rgsabound is stored in reverse, so entry 0 is the last dimension, while c.bounds lists
    // dimension 1 first.
    EXPECT_EQ(psa->rgsabound[0].cElements, c.newLast.cElements);
    EXPECT_EQ(psa->rgsabound[0].lLbound, c.newLast.lLbound);
    LONG lLower = 0;
    // SafeArrayGetLBound numbers dimensions from 1, so the number of dimensions names the last
    // one.
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), static_cast<UINT>(c.bounds.size()), &lLower), S_OK);
    EXPECT_EQ(lLower, c.newLast.lLbound);
    const std::vector<std::string> expected = Expected(newBounds, oldIndices, oldElements);
    EXPECT_EQ(Read(psa.get(), newBounds), expected);
    // In VariantCubeShrinks, for example, 6 of the 12 elements are strings, all in the layer at
    // index 6. Only the layer at index 5 is kept, so the count falls by 6.
    EXPECT_EQ(Live().strings, before.strings + CountStrings(expected)) << "what fell off is freed";
    // Every element of the new shape is reachable, and nothing beyond it.
    std::vector<LONG> beyond;
    // Uses the lowest valid index in the other dimensions, so only the last one can make the
    // access fail.
    for (const SAFEARRAYBOUND& bound : c.bounds) {
        beyond.push_back(bound.lLbound);
    }
    beyond.back() = static_cast<LONG>(std::int64_t{c.newLast.lLbound} + c.newLast.cElements);
    // Skipped when one past the end is not a LONG, since no index could then express it. For an
    // emptied dimension the lower bound itself is already out of range.
    if (std::int64_t{c.newLast.lLbound} + c.newLast.cElements <= INT_MAX) {
        EXPECT_EQ(DescribeElementAt(psa.get(), beyond), "bad index");
    }

    // Back to the first bound: what was dropped does not come back.
    ASSERT_EQ(SafeArrayRedim(psa.get(), &c.bounds.back()), S_OK);
    // expected lists the elements in the order of the new bounds, so these indices find an element
    // in it by the same subscript.
    const std::vector<std::vector<LONG>> keptIndices = AllIndices(newBounds);
    // Goes back through the middle shape. When {4, 2} shrinks to {2, 2} and returns, positions 0
    // and 1 keep their strings while 2 and 3 read as null, although they once held some.
    const std::vector<std::string> expectedBack = [&] {
        std::vector<std::string> elements;
        for (const std::vector<LONG>& indices : oldIndices) {
            const std::int64_t position = std::int64_t{indices.back()} - c.bounds.back().lLbound;
            std::string element = ZeroElement(c.vt);
            // Positions at or past the middle count were dropped by the first resize, so they keep
            // the zero element.
            if (position < std::int64_t{c.newLast.cElements}) {
                std::vector<LONG> keptIndex = indices;
                // The kept element sat at the same position, counted from the middle lower bound.
                keptIndex.back() = static_cast<LONG>(c.newLast.lLbound + position);
                for (std::size_t i = 0; i < keptIndices.size(); ++i) {
                    if (keptIndices[i] == keptIndex) {
                        element = expected[i];
                    }
                }
            }
            elements.push_back(element);
        }
        return elements;
    }();
    EXPECT_EQ(Read(psa.get(), c.bounds), expectedBack);
    // The same count as after the first resize: growing back creates no strings, and shrinking
    // back from a larger bound drops only zero elements.
    EXPECT_EQ(Live().strings, before.strings + CountStrings(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Redim, ::testing::ValuesIn(kRedimCases), testsupport::CaseName{});

TEST(SafeArrayRedim, AFixedSizeArrayIsRefusedAndUnchanged) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}, {2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {1, 1}, u"fixed"), S_OK);
    psa->fFeatures |= FADF_FIXEDSIZE;
    // Taken after the flag is set, so a difference later can come only from the resize calls.
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    // The last dimension has two elements, so these grow it, shrink it and move only its lower
    // bound. All three are refused, even the one that needs no other size.
    for (const SAFEARRAYBOUND bound : {SAFEARRAYBOUND{3, 0}, SAFEARRAYBOUND{1, 0}, SAFEARRAYBOUND{2, 9}}) {
        EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_INVALIDARG);
    }
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

TEST(SafeArrayRedim, ABoundWhoseLastIndexIsNotALongIsRefused) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {1}, u"kept"), S_OK);
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    // The last index is lower bound + count - 1. The first bound gives INT_MAX + 1 and the second
    // 4294967294, both beyond a LONG.
    for (const SAFEARRAYBOUND bound : {SAFEARRAYBOUND{2, INT_MAX}, SAFEARRAYBOUND{0xFFFFFFFFU, 0}}) {
        EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_INVALIDARG);
    }
    EXPECT_EQ(SafeArrayRedim(psa.get(), nullptr), E_INVALIDARG);
    const SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayRedim(nullptr, &bound), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

// The other dimensions multiply past 64 bits: the array is empty only
// through its last one, which may not then be given elements.
TEST(SafeArrayRedim, AnEmptyArrayCannotGrowPastWhatCanBeAddressed) {
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{5, 0}, {0x7FFFFFFFU, 0}, {0x7FFFFFFEU, 0}, {0, 0}});
    ASSERT_NE(psa, nullptr);
    // A valid bound in itself, its last index being 0x7FFFFFFD. The failure is therefore about
    // memory and not about the argument, which sets E_OUTOFMEMORY apart from the E_INVALIDARG
    // above.
    const SAFEARRAYBOUND bound{0x7FFFFFFEU, 0};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_OUTOFMEMORY);
    EXPECT_EQ(psa->rgsabound[0].cElements, 0U) << "the array is unchanged";
    const LONG rgIndices[4] = {0, 0, 0, 0};
    VARIANT var = testsupport::MakeI4(42);
    // Index 0 must stay out of range in the empty last dimension. A count left behind by the
    // failed resize would let this write reach memory that was never allocated.
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
}

TEST(SafeArrayRedim, ADescriptorWithoutDataTakesTheBoundForItsData) {
    DescriptorPtr psa = AllocDescriptorEx(VT_BSTR, 2);
    // Entry 0 is the last dimension and entry 1 is dimension 1, so this describes a 3 x 2 array.
    psa->rgsabound[0] = {2, 0};
    psa->rgsabound[1] = {3, 0};
    const SAFEARRAYBOUND bound{4, -2};
    // There are no elements to move, so the resize only records the bound. The allocation that
    // follows then uses it.
    ASSERT_EQ(SafeArrayRedim(psa.get(), &bound), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    // The highest index in both dimensions: 0 to 2 in the first, -2 to 1 in the last.
    EXPECT_EQ(PutBstr(psa.get(), {2, 1}, u"last"), S_OK);
    EXPECT_EQ(DescribeElementAt(psa.get(), {2, 1}), "\"last\"");
    // 3 x 4 with the new bound, where the bound set by hand would have given 3 x 2 = 6.
    EXPECT_EQ(testsupport::ElementCount(*psa), 12U);
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

// A 2 x 2 array of variants: a string, an integer, an array of strings, empty.
SafeArrayPtr MakeMixedVariants(LONG lLbound) {
    // The lower bound applies to dimension 1 only. The element at {lLbound + 1, 1} is never
    // stored, so it stays empty.
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{2, lLbound}, {2, 0}});
    EXPECT_EQ(PutStringVariant(psa.get(), {lLbound, 0}, u"Ondra Pelkis"), S_OK);
    const VARIANT var = MakeI4(22);
    // The temporary vector lives until the end of the full expression, so its data() is valid
    // throughout the call.
    EXPECT_EQ(SafeArrayPutElement(psa.get(), std::vector<LONG>{lLbound + 1, 0}.data(), &var), S_OK);
    SafeArrayPtr psaStrings = MakeArray(VT_BSTR, {{2, 0}});
    EXPECT_EQ(PutBstr(psaStrings.get(), {0}, u"Toronto"), S_OK);
    // The element gets its own copy of the array, so psaStrings can free its original when this
    // function returns.
    EXPECT_EQ(PutArray(psa.get(), {lLbound, 1}, psaStrings.get(), VT_BSTR), S_OK);
    return psa;
}

// The shapes agree but the lower bounds do not, so elements must be paired by position. The target
// starts full of strings, so each one that is overwritten has to be freed.
TEST(SafeArrayCopyData, CopiesDeepIntoTheTargetAndReleasesItsOldElements) {
    SafeArrayPtr psaSource = MakeMixedVariants(0);
    SafeArrayPtr psaTarget = MakeArray(VT_VARIANT, {{2, -5}, {2, 7}});
    for (const std::vector<LONG>& indices : AllIndices({{2, -5}, {2, 7}})) {
        ASSERT_EQ(PutStringVariant(psaTarget.get(), indices, u"old"), S_OK);
    }
    // Counts the filled source and target, so the differences below come from the copy alone.
    const auto before = Live();
    ASSERT_EQ(SafeArrayCopyData(psaSource.get(), psaTarget.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaTarget.get()), testsupport::DescribeElements(psaSource.get()));
    // The two copied are the string held directly in a variant and the one inside the nested
    // array.
    EXPECT_EQ(Live().strings, before.strings - 4 + 2) << "four old strings freed, two copied";
    // The nested array is copied too, not shared with the source.
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    LONG lLower = 0;
    EXPECT_EQ(SafeArrayGetLBound(psaTarget.get(), 1, &lLower), S_OK);
    EXPECT_EQ(lLower, -5) << "the target keeps its bounds";
    // {-5, 8} in the target and {0, 1} in the source are the same position, counted from each
    // array's own lower bounds.
    EXPECT_NE(ArrayInElement(psaTarget.get(), {-5, 8}), ArrayInElement(psaSource.get(), {0, 1}));
    void* pvSource = nullptr;
    void* pvTarget = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(psaSource.get(), std::vector<LONG>{0, 0}.data(), &pvSource), S_OK);
    ASSERT_EQ(SafeArrayPtrOfIndex(psaTarget.get(), std::vector<LONG>{-5, 7}.data(), &pvTarget), S_OK);
    // Both elements hold strings, so equal pointers would mean one string with two owners, freed
    // twice when the arrays go.
    EXPECT_NE(static_cast<VARIANT*>(pvSource)->bstrVal, static_cast<VARIANT*>(pvTarget)->bstrVal);
}

TEST(SafeArrayCopyData, CopiesStringsAndPlainElements) {
    SafeArrayPtr psaStrings = MakeArray(VT_BSTR, {{3, 0}});
    SafeArrayPtr psaStringTarget = MakeArray(VT_BSTR, {{3, 10}});
    ASSERT_EQ(PutBstr(psaStrings.get(), {1}, u"Age"), S_OK);
    ASSERT_EQ(PutBstr(psaStringTarget.get(), {11}, u"old"), S_OK);
    ASSERT_EQ(PutBstr(psaStringTarget.get(), {12}, u"older"), S_OK);
    const auto before = Live();
    ASSERT_EQ(SafeArrayCopyData(psaStrings.get(), psaStringTarget.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaStringTarget.get()), "{null, \"Age\", null}");
    // Two old strings are freed and one is copied. The null third element of the source also has
    // to release "older", or the count would be one higher.
    EXPECT_EQ(Live().strings, before.strings - 1);

    SafeArrayPtr psaNumbers = MakeArray(VT_I4, {{3, 0}});
    SafeArrayPtr psaNumberTarget = MakeArray(VT_I4, {{3, 0}});
    const LONG value = 0x01020304;
    ASSERT_EQ(SafeArrayPutElement(psaNumbers.get(), std::vector<LONG>{2}.data(), &value), S_OK);
    // Puts the value where the source holds zero, so the copy has to overwrite it rather than skip
    // empty elements.
    ASSERT_EQ(SafeArrayPutElement(psaNumberTarget.get(), std::vector<LONG>{0}.data(), &value), S_OK);
    ASSERT_EQ(SafeArrayCopyData(psaNumbers.get(), psaNumberTarget.get()), S_OK);
    // The description lists bytes in memory order, so 0x01020304 reads as 04030201 on a
    // little-endian machine.
    EXPECT_EQ(testsupport::DescribeElements(psaNumberTarget.get()), "{00000000, 00000000, 04030201}");
}

// A target that differs from the source in type or in shape. Matching totals are not enough: one
// dimension of 6 holds as many elements as 2 x 3 and is still refused.
struct CopyDataRefusal {
    const char* name;
    VARTYPE vtTarget;
    std::vector<SAFEARRAYBOUND> targetBounds;
};

// The source is a 2 x 3 array of strings.
const CopyDataRefusal kCopyDataRefusals[] = {
    {"FewerDimensions", VT_BSTR, {{6, 0}}},
    {"MoreDimensions", VT_BSTR, {{2, 0}, {3, 0}, {1, 0}}},
    {"FewerElementsInDimension1", VT_BSTR, {{1, 0}, {3, 0}}},
    {"MoreElementsInDimension2", VT_BSTR, {{2, 0}, {4, 0}}},
    {"TransposedShape", VT_BSTR, {{3, 0}, {2, 0}}},
    {"IntegersOfTheStringsSize", VT_I8, {{2, 0}, {3, 0}}},
    {"Variants", VT_VARIANT, {{2, 0}, {3, 0}}},
    {"SmallerIntegers", VT_I4, {{2, 0}, {3, 0}}},
};

class RefusedCopyData : public ::testing::TestWithParam<CopyDataRefusal> {};

TEST_P(RefusedCopyData, GivesInvalidArgAndLeavesTheTarget) {
    SafeArrayPtr psaSource = MakeArray(VT_BSTR, {{2, 0}, {3, 0}});
    // The last element of the 2 x 3 source, so a change anywhere up to the end of the data could
    // show.
    ASSERT_EQ(PutBstr(psaSource.get(), {1, 2}, u"source"), S_OK);
    SafeArrayPtr psaTarget = MakeArray(GetParam().vtTarget, GetParam().targetBounds);
    ASSERT_NE(psaTarget, nullptr);
    const std::string target = DescribeArray(psaTarget.get());
    const auto before = Live();
    EXPECT_EQ(SafeArrayCopyData(psaSource.get(), psaTarget.get()), E_INVALIDARG);
    // The same pair the other way round, so each row also tests its mirror image. This is why the
    // source is checked for changes below as well.
    EXPECT_EQ(SafeArrayCopyData(psaTarget.get(), psaSource.get()), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(psaTarget.get()), target);
    EXPECT_EQ(FetchBstr(psaSource.get(), {1, 2}), "\"source\"");
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCopyData, ::testing::ValuesIn(kCopyDataRefusals), testsupport::CaseName{});

TEST(SafeArrayCopyData, NeedsBothArraysWithDataAndCopyingOntoItselfChangesNothing) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {0}, u"self"), S_OK);
    // Given the same type and bound as psa, so the lack of data is the one reason left for a
    // refusal.
    DescriptorPtr psaNoData = AllocDescriptorEx(VT_BSTR, 1);
    psaNoData->rgsabound[0] = {2, 0};
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    EXPECT_EQ(SafeArrayCopyData(psa.get(), psaNoData.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(psaNoData.get(), psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(nullptr, psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(psa.get(), nullptr), E_INVALIDARG);
    // A refused copy must not allocate data for the target either.
    EXPECT_EQ(psaNoData->pvData, nullptr);
    // Source and target are the same elements here. Releasing the old ones before copying would
    // free the string that is about to be read.
    EXPECT_EQ(SafeArrayCopyData(psa.get(), psa.get()), S_OK);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

TEST(SafeArrayCopy, OfNullIsNullAndANullOutParameterIsRefused) {
    // Gives the out parameter a non-null start, so the null found later must have been written. It
    // is a local object and must never be destroyed as an array.
    SAFEARRAY sentinel{};
    SAFEARRAY* psaOut = &sentinel;
    EXPECT_EQ(SafeArrayCopy(nullptr, &psaOut), S_OK);
    EXPECT_EQ(psaOut, nullptr);
    SafeArrayPtr psa = MakeArray(VT_I4, {{1, 0}});
    const auto before = Live();
    // The source is valid here, so the refusal is for the out parameter, and the unchanged counts
    // show that no copy was made and lost.
    EXPECT_EQ(SafeArrayCopy(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayCopy, OfADescriptorWithoutDataIsADescriptorWithoutData) {
    DescriptorPtr psa = AllocDescriptorEx(VT_BSTR, 2);
    psa->rgsabound[0] = {2, 3};
    psa->rgsabound[1] = {4, -1};
    const auto before = Live();
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa.get(), &psaOut), S_OK);
    // Takes ownership at once, so a failing assertion below still frees the copy.
    DescriptorPtr psaCopy(psaOut);
    ASSERT_NE(psaCopy, nullptr);
    EXPECT_EQ(psaCopy->pvData, nullptr);
    EXPECT_EQ(DescribeArray(psaCopy.get()), DescribeArray(psa.get()));
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    // One more descriptor and no more data: the copy did not allocate elements that the source
    // lacks.
    EXPECT_EQ(Live().arrayData, before.arrayData);
    // Allocating now shows that the copy took over enough of the type and bounds to be used on its
    // own: 4 x 2 = 8 elements.
    ASSERT_EQ(SafeArrayAllocData(psaCopy.get()), S_OK);
    EXPECT_EQ(testsupport::ElementCount(*psaCopy), 8U);
}

TEST(SafeArrayCopy, CopiesArraysHeldInVariantsDeeply) {
    // With a lower bound of 1, the direct string is at {1, 0} and the nested array at {1, 1}.
    SafeArrayPtr psa = MakeMixedVariants(1);
    const auto before = Live();
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa.get(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    EXPECT_EQ(DescribeArray(psaCopy.get()), DescribeArray(psa.get()));
    // Two arrays, the outer and the nested one, and below two strings, one held by a variant and
    // one by the nested array.
    EXPECT_EQ(Live().arrays, before.arrays + 2);
    EXPECT_EQ(Live().strings, before.strings + 2);
    SAFEARRAY* psaInner = ArrayInElement(psa.get(), {1, 1});
    SAFEARRAY* psaInnerCopy = ArrayInElement(psaCopy.get(), {1, 1});
    ASSERT_NE(psaInnerCopy, nullptr);
    EXPECT_NE(psaInnerCopy, psaInner);
    // Changes only the nested copy. Were the nested array shared, the source would read "changed"
    // as well.
    ASSERT_EQ(PutBstr(psaInnerCopy, {0}, u"changed"), S_OK);
    EXPECT_EQ(FetchBstr(psaInner, {0}), "\"Toronto\"") << "the copy is its own";
}

}  // namespace
