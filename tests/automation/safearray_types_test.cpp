// SPDX-License-Identifier: MIT
// Every element type an array may have: how it is laid out, stored, fetched
// and copied; and the types that are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using automation::testing::Live;
using testsupport::ArrayData;
using testsupport::BstrPtr;
using testsupport::ColumnMajorOffset;
using testsupport::DescribeArray;
using testsupport::DescribeVariant;
using testsupport::LoadBstr;
using testsupport::MakeArray;
using testsupport::MakeBstr;
using testsupport::PrintTo;
using testsupport::SafeArrayPtr;

// The BSTR and VARIANT rows of the table below give 8 and 24 bytes, which hold only where pointers
// take 8 bytes. On any other build the compiler stops here, before the tests fail one by one.
static_assert(sizeof(VARIANT) == 24 && sizeof(BSTR) == 8, "the classic interface's 64-bit forms");

struct ElementTypeCase {
    const char* name;
    VARTYPE vt;
    // Compared with the descriptor, and also used to size a plain sample and to turn element
    // offsets into byte offsets.
    ULONG cbElement;
    // The exact flags a new array must carry. The tests compare for equality, so one flag too many
    // fails as surely as one missing.
    USHORT fFeatures;
};

// Common to every row, since each array here is created from a VARTYPE that SafeArrayGetVartype
// must give back. The BSTR and VARIANT rows add the flag that marks elements owning something.
constexpr USHORT kTyped = FADF_HAVEVARTYPE;

const ElementTypeCase kElementTypes[] = {
    {"I1", VT_I1, 1, kTyped},
    {"UI1", VT_UI1, 1, kTyped},
    {"I2", VT_I2, 2, kTyped},
    {"UI2", VT_UI2, 2, kTyped},
    {"I4", VT_I4, 4, kTyped},
    {"UI4", VT_UI4, 4, kTyped},
    {"INT", VT_INT, 4, kTyped},
    {"UINT", VT_UINT, 4, kTyped},
    {"I8", VT_I8, 8, kTyped},
    {"UI8", VT_UI8, 8, kTyped},
    {"R4", VT_R4, 4, kTyped},
    {"R8", VT_R8, 8, kTyped},
    {"CY", VT_CY, 8, kTyped},
    {"DATE", VT_DATE, 8, kTyped},
    {"BOOL", VT_BOOL, 2, kTyped},
    {"ERROR", VT_ERROR, 4, kTyped},
    {"DECIMAL", VT_DECIMAL, 16, kTyped},
    {"BSTR", VT_BSTR, 8, kTyped | FADF_BSTR},
    {"VARIANT", VT_VARIANT, 24, kTyped | FADF_VARIANT},
};

// Dimension 1 first; uneven extents and lower bounds of both signs.
const std::vector<SAFEARRAYBOUND> kBounds{{3, -2}, {4, 5}};

// Indices (dimension 1 first) at the corners and inside.
const std::vector<std::vector<LONG>> kProbes{{-2, 5}, {0, 5}, {-2, 8}, {0, 8}, {-1, 6}, {-1, 7}};

// Takes the length kept with the string instead of looking for a NUL, so text after an embedded
// NUL is compared too.
std::u16string TextOf(BSTR bstr) { return {bstr, SysStringLen(bstr)}; }

// A value of the case's element type, distinct for every seed, held by the
// test. Plain values are byte patterns with no zero byte, so a partial copy
// shows. Variants alternate between a string and an integer.
class Sample {
public:
    // Fills just one of m_bstr, m_var and m_bytes, chosen by the element type. The tests pass
    // seeds 0 to 5, so the string for seed 0 is "cell A" and for seed 5 "cell F".
    Sample(const ElementTypeCase& type, int seed) : m_type(type) {
        // Done for every type, because the destructor clears m_var and Strings() reads its vt
        // whatever the sample holds.
        VariantInit(&m_var);
        if (IsString()) {
            m_bstr = MakeBstr(u"cell " + std::u16string(1, static_cast<char16_t>(u'A' + seed)));
        } else if (IsVariant() && seed % 2 == 0) {
            m_var.vt = VT_BSTR;
            m_var.bstrVal = SysAllocString(u"variant text");
            // Overwrites the first letter in place so that each even seed has its own text: seed 2
            // gives "cariant text". The length stays as allocated.
            m_var.bstrVal[0] = static_cast<char16_t>(u'a' + seed);
        } else if (IsVariant()) {
            // Odd seeds own nothing: seed 1 holds 1007, seed 3 holds 3007. Neighbouring probes of
            // a VARIANT array thus differ in whether they need a deep copy.
            m_var = testsupport::MakeI4(1000 * seed + 7);
        } else {
            for (ULONG i = 0; i < type.cbElement; ++i) {
                // Seed 0 gives 0x12, 0x13 and so on. The highest byte, for seed 5 in a 16-byte
                // DECIMAL, is 0x66 + 16 = 0x76, so nothing wraps round to zero. The patterns need
                // not be meaningful values: a BOOL sample is neither true nor false, and must
                // still come back bit for bit.
                m_bytes.push_back(static_cast<std::byte>(0x11 * (seed + 1) + i + 1));
            }
        }
    }
    ~Sample() { VariantClear(&m_var); }
    // A copy would hold the same bstrVal as the original, and both destructors would free it. The
    // tests therefore keep samples behind unique_ptr when they need a list of them.
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;
    Sample(Sample&&) = delete;
    Sample& operator=(Sample&&) = delete;

    // What SafeArrayPutElement takes: the string itself, or a pointer to the value.
    const void* PutArgument() const {
        if (IsString()) {
            return m_bstr.get();
        }
        // The two arms have different pointer types, so one is cast to give the conditional a
        // common type.
        return IsVariant() ? static_cast<const void*>(&m_var) : m_bytes.data();
    }

    // Strings this value owns, and so the array's copy of it.
    int Strings() const { return IsString() || m_var.vt == VT_BSTR ? 1 : 0; }

    // Whether the element lying at pb holds an equal value of its own.
    ::testing::AssertionResult StoredAt(const std::byte* pb) const {
        if (IsString()) {
            // EqualString also refuses the sample's own pointer, so an array that merely kept the
            // caller's string fails here even though the text matches.
            return EqualString(LoadBstr(pb), m_bstr.get());
        }
        if (IsVariant()) {
            return EqualVariant(*reinterpret_cast<const VARIANT*>(pb));
        }
        if (std::memcmp(pb, m_bytes.data(), m_bytes.size()) != 0) {
            return ::testing::AssertionFailure() << "bytes " << testsupport::HexBytes(pb, m_bytes.size());
        }
        return ::testing::AssertionSuccess();
    }

    // Whether SafeArrayGetElement gives an equal value of the caller's own,
    // in a string of its own too.
    ::testing::AssertionResult Fetched(SAFEARRAY* psa, const std::vector<LONG>& indices) const {
        // Looked up before the fetch, so that the fetched string can be told from both others: the
        // one the sample owns and the one the array holds.
        const BSTR bstrStored = StoredString(psa, indices);
        if (IsString()) {
            BSTR bstr = nullptr;
            const HRESULT hr = SafeArrayGetElement(psa, indices.data(), &bstr);
            // Takes ownership before the status is looked at, so the string is freed whichever way
            // the function returns. After a failure that left bstr null there is nothing to free.
            const BstrPtr owner(bstr);
            return SUCCEEDED(hr) ? EqualString(bstr, m_bstr.get(), bstrStored)
                                 : ::testing::AssertionFailure() << "status " << hr;
        }
        if (IsVariant()) {
            VARIANT var{};
            VariantInit(&var);
            const HRESULT hr = SafeArrayGetElement(psa, indices.data(), &var);
            ::testing::AssertionResult result =
                SUCCEEDED(hr) ? EqualVariant(var, bstrStored) : ::testing::AssertionFailure() << "status " << hr;
            // Must follow the comparison, which reads the fetched string that this call frees.
            VariantClear(&var);
            return result;
        }
        // No sample byte reaches 0xCC, so any byte the call leaves unwritten shows up as a
        // difference in StoredAt.
        std::vector<std::byte> fetched(m_bytes.size(), std::byte{0xCC});
        const HRESULT hr = SafeArrayGetElement(psa, indices.data(), fetched.data());
        if (FAILED(hr)) {
            return ::testing::AssertionFailure() << "status " << hr;
        }
        return StoredAt(fetched.data());
    }

private:
    bool IsString() const { return m_type.vt == VT_BSTR; }
    bool IsVariant() const { return m_type.vt == VT_VARIANT; }

    // The string the array holds at indices, in a string element or a variant.
    BSTR StoredString(SAFEARRAY* psa, const std::vector<LONG>& indices) const {
        const ArrayData data(psa);
        void* pvElement = nullptr;
        if (FAILED(SafeArrayPtrOfIndex(psa, indices.data(), &pvElement))) {
            // A null result excludes nothing in EqualString, which has already refused a null
            // string by the time this one would matter.
            return nullptr;
        }
        if (IsString()) {
            return LoadBstr(static_cast<const std::byte*>(pvElement));
        }
        const auto* pvar = static_cast<const VARIANT*>(pvElement);
        // The type is tested before pvar is read. For a plain type the element may be a single
        // byte, and reading vt from it would run past it.
        return IsVariant() && pvar->vt == VT_BSTR ? pvar->bstrVal : nullptr;
    }

    // Equal text in another string: arrays and callers never share one.
    static ::testing::AssertionResult EqualString(BSTR bstr, BSTR bstrExpected, BSTR bstrNotThis = nullptr) {
        // The null test comes first, so TextOf never sees a null string for the value under test.
        // Sharing a pointer counts as failure even with equal text, since two owners would each
        // free it.
        if (bstr == nullptr || bstr == bstrExpected || bstr == bstrNotThis || TextOf(bstr) != TextOf(bstrExpected)) {
            return ::testing::AssertionFailure() << "string " << testsupport::DescribeBstr(bstr);
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult EqualVariant(const VARIANT& var, BSTR bstrNotThis = nullptr) const {
        if (var.vt != m_var.vt) {
            return ::testing::AssertionFailure() << "variant " << testsupport::DescribeVariant(var);
        }
        if (var.vt == VT_BSTR) {
            return EqualString(var.bstrVal, m_var.bstrVal, bstrNotThis);
        }
        // Only integer samples get this far, as strings returned above and a Sample makes no other
        // kind of variant. Another kind added to the constructor would need its own comparison
        // here.
        if (var.lVal != m_var.lVal) {
            return ::testing::AssertionFailure() << "variant " << testsupport::DescribeVariant(var);
        }
        return ::testing::AssertionSuccess();
    }

    // A reference, so the case must outlive the sample. The tests pass the suite's parameter,
    // which lives as long as the test.
    const ElementTypeCase& m_type;
    std::vector<std::byte> m_bytes;
    BstrPtr m_bstr;
    VARIANT m_var{};
};

// Serves as the test for a fresh element of every type: a null BSTR and an empty VARIANT are both
// all zero bits. A length of zero gives true.
bool AllZero(const std::byte* pb, std::size_t cb) {
    for (std::size_t i = 0; i < cb; ++i) {
        if (pb[i] != std::byte{0}) {
            return false;
        }
    }
    return true;
}

class ElementType : public ::testing::TestWithParam<ElementTypeCase> {
protected:
    const ElementTypeCase& Type() const { return GetParam(); }
    // Dimension 1 varies fastest. For {-1, 7} the element offset is (-1 + 2) + 3 * (7 - 5) = 7,
    // which for I4 is byte 28.
    std::size_t ByteOffset(const std::vector<LONG>& indices) const {
        return ColumnMajorOffset(kBounds, indices) * Type().cbElement;
    }
};

TEST_P(ElementType, CreateGivesTheDescriptorInThePlatformsFormWithZeroElements) {
    SafeArrayPtr psa = MakeArray(Type().vt, kBounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 2U);
    EXPECT_EQ(psa->cbElements, Type().cbElement);
    EXPECT_EQ(psa->fFeatures, Type().fFeatures);
    EXPECT_EQ(psa->cLocks, 0U);
    ASSERT_NE(psa->pvData, nullptr);
    // Stored in reverse: the last dimension given comes first.
    EXPECT_EQ(psa->rgsabound[0].cElements, 4U);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 5);
    EXPECT_EQ(psa->rgsabound[1].cElements, 3U);
    EXPECT_EQ(psa->rgsabound[1].lLbound, -2);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, Type().vt);
    EXPECT_EQ(SafeArrayGetElemsize(psa.get()), Type().cbElement);
    LONG lUpper = 0;
    // Dimensions are numbered from 1 in the order they were given, although rgsabound holds them
    // reversed. The upper bound is inclusive: -2 + 3 - 1 = 0 here, and 5 + 4 - 1 = 8 for dimension
    // 2.
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &lUpper), S_OK);
    EXPECT_EQ(lUpper, 0);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lUpper), S_OK);
    EXPECT_EQ(lUpper, 8);
    const ArrayData data(psa.get());
    // 3 * 4 = 12 elements, each of which must start as zero. For strings and variants this matters
    // most, since the first store releases whatever the element seems to own.
    EXPECT_TRUE(AllZero(data.Bytes(), std::size_t{12} * Type().cbElement));
}

TEST_P(ElementType, CreateVectorGivesAOneDimensionalArrayInTheSameForm) {
    // The lower bound comes before the count, so the valid indices run from -3 to 1.
    SafeArrayPtr psa(SafeArrayCreateVector(Type().vt, -3, 5));
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 1U);
    EXPECT_EQ(psa->cbElements, Type().cbElement);
    // The same flags as from SafeArrayCreate: nothing in fFeatures may mark the array as having
    // been made as a vector.
    EXPECT_EQ(psa->fFeatures, Type().fFeatures);
    EXPECT_EQ(psa->cLocks, 0U);
    ASSERT_NE(psa->pvData, nullptr);
    EXPECT_EQ(psa->rgsabound[0].cElements, 5U);
    EXPECT_EQ(psa->rgsabound[0].lLbound, -3);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, Type().vt);
    EXPECT_EQ(SafeArrayGetElemsize(psa.get()), Type().cbElement);
    const ArrayData data(psa.get());
    EXPECT_TRUE(AllZero(data.Bytes(), std::size_t{5} * Type().cbElement));
}

TEST_P(ElementType, PutStoresACopyAtTheColumnMajorOffsetAndGetGivesItBack) {
    const auto before = Live();
    SafeArrayPtr psa = MakeArray(Type().vt, kBounds);
    ASSERT_NE(psa, nullptr);
    std::vector<std::unique_ptr<Sample>> samples;
    std::int64_t cStrings = before.strings;
    for (const std::vector<LONG>& indices : kProbes) {
        // The size is read before the sample is added, so the probes get seeds 0 to 5 in order.
        samples.push_back(std::make_unique<Sample>(Type(), static_cast<int>(samples.size())));
        ASSERT_EQ(SafeArrayPutElement(psa.get(), indices.data(), samples.back()->PutArgument()), S_OK);
        // Two for each string sample: the one it owns and the copy the array made. BSTR arrays
        // reach 12 over the six probes, VARIANT arrays 6, as only the even seeds hold strings, and
        // plain types stay at 0.
        cStrings += std::int64_t{2} * samples.back()->Strings();
    }
    EXPECT_EQ(Live().strings, cStrings) << "the caller's strings and the array's copies";
    // One flag for each of the 12 elements. The probes land at offsets 0, 2, 9, 11, 4 and 7, so
    // every stored element has an untouched neighbour where a store that ran over would show.
    std::vector<bool> probed(12, false);
    {
        const ArrayData data(psa.get());
        for (std::size_t p = 0; p < kProbes.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "probe " << p);
            EXPECT_TRUE(samples[p]->StoredAt(data.Bytes() + ByteOffset(kProbes[p])));
            void* pvElement = nullptr;
            EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), kProbes[p].data(), &pvElement), S_OK);
            EXPECT_EQ(pvElement, data.Bytes() + ByteOffset(kProbes[p]));
            probed[ColumnMajorOffset(kBounds, kProbes[p])] = true;
        }
        for (std::size_t i = 0; i < probed.size(); ++i) {
            EXPECT_TRUE(probed[i] || AllZero(data.Bytes() + i * Type().cbElement, Type().cbElement))
                << "element " << i << " was never stored to";
        }
    }
    for (std::size_t p = 0; p < kProbes.size(); ++p) {
        EXPECT_TRUE(samples[p]->Fetched(psa.get(), kProbes[p])) << "probe " << p;
    }
}

TEST_P(ElementType, PutReleasesWhatWasThereAndGetLeavesTheArrayAsItWas) {
    SafeArrayPtr psa = MakeArray(Type().vt, kBounds);
    const std::vector<LONG> indices{-1, 7};
    const Sample first(Type(), 0);
    const Sample second(Type(), 1);
    // Counted once both samples exist, so from here on only the array's copies change the number.
    const std::int64_t cHeld = Live().strings;
    ASSERT_EQ(SafeArrayPutElement(psa.get(), indices.data(), first.PutArgument()), S_OK);
    ASSERT_EQ(SafeArrayPutElement(psa.get(), indices.data(), second.PutArgument()), S_OK);
    // For BSTR this is one string more, not two. For VARIANT the first sample is a string and the
    // second an integer, so the count must fall back to cHeld.
    EXPECT_EQ(Live().strings, cHeld + second.Strings()) << "the first copy is freed";
    const std::string stored = DescribeArray(psa.get());
    EXPECT_TRUE(second.Fetched(psa.get(), indices));
    // Together with the count below, this shows that a fetch copies: the string is not moved out
    // of the element, and the caller's copy is gone once Fetched returns.
    EXPECT_EQ(DescribeArray(psa.get()), stored);
    EXPECT_EQ(Live().strings, cHeld + second.Strings());
    const ArrayData data(psa.get());
    EXPECT_TRUE(second.StoredAt(data.Bytes() + ByteOffset(indices)));
}

TEST_P(ElementType, IndicesOutsideGiveBadIndexAndTouchNothing) {
    SafeArrayPtr psa = MakeArray(Type().vt, kBounds);
    const Sample sample(Type(), 2);
    ASSERT_EQ(SafeArrayPutElement(psa.get(), kProbes[0].data(), sample.PutArgument()), S_OK);
    const std::string stored = DescribeArray(psa.get());
    const auto before = Live();
    // Each dimension needs its own check. The index {1, 5} works out to offset 3, inside the data
    // but belonging to {-2, 6}, so a check of the final offset alone would let it through. The
    // offset for {-2, 9} is 12, just past the end.
    const std::vector<std::vector<LONG>> outside{{-3, 5}, {1, 5}, {-2, 4}, {-2, 9}, {INT_MIN, INT_MAX}};
    for (const std::vector<LONG>& indices : outside) {
        SCOPED_TRACE(testing::Message() << indices[0] << ", " << indices[1]);
        EXPECT_EQ(SafeArrayPutElement(psa.get(), indices.data(), sample.PutArgument()), DISP_E_BADINDEX);
        // As large as the largest element type, so one buffer serves every case.
        std::vector<std::byte> out(sizeof(VARIANT), std::byte{0xA5});
        const std::vector<std::byte> untouched = out;
        EXPECT_EQ(SafeArrayGetElement(psa.get(), indices.data(), out.data()), DISP_E_BADINDEX);
        EXPECT_EQ(out, untouched);
        int sentinel = 0;
        void* pvElement = &sentinel;
        EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), indices.data(), &pvElement), DISP_E_BADINDEX);
        EXPECT_EQ(pvElement, &sentinel);
    }
    EXPECT_EQ(DescribeArray(psa.get()), stored);
    EXPECT_EQ(Live(), before);
}

TEST_P(ElementType, CopyIsDeepUnlockedAndKeepsTheFeatures) {
    SafeArrayPtr psa = MakeArray(Type().vt, kBounds);
    std::vector<std::unique_ptr<Sample>> samples;
    int cArrayStrings = 0;
    for (const std::vector<LONG>& indices : kProbes) {
        samples.push_back(std::make_unique<Sample>(Type(), static_cast<int>(samples.size())));
        ASSERT_EQ(SafeArrayPutElement(psa.get(), indices.data(), samples.back()->PutArgument()), S_OK);
        // Counts only the array's copies. The samples' own strings are already in the live count
        // taken below, before the array is copied.
        cArrayStrings += samples.back()->Strings();
    }
    // Set by hand after creation, to show that the copy takes over flags beyond those that follow
    // from the element type.
    psa->fFeatures |= FADF_FIXEDSIZE;
    const std::string original = DescribeArray(psa.get());
    const auto before = Live();
    SAFEARRAY* psaCopyOut = nullptr;
    // Held across the copy so that the source's lock count is not zero, which is what gives the
    // check that the copy has no locks its meaning.
    ASSERT_EQ(SafeArrayLock(psa.get()), S_OK);
    ASSERT_EQ(SafeArrayCopy(psa.get(), &psaCopyOut), S_OK);
    ASSERT_EQ(SafeArrayUnlock(psa.get()), S_OK);
    SafeArrayPtr psaCopy(psaCopyOut);
    ASSERT_NE(psaCopy, nullptr);
    EXPECT_NE(psaCopy.get(), psa.get());
    EXPECT_EQ(psaCopy->cLocks, 0U);
    EXPECT_EQ(psaCopy->fFeatures, Type().fFeatures | FADF_FIXEDSIZE);
    EXPECT_NE(psaCopy->pvData, psa->pvData);
    EXPECT_EQ(DescribeArray(psaCopy.get()), original);
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().strings, before.strings + cArrayStrings) << "every string in the array is copied";
    const ArrayData data(psa.get());
    const ArrayData dataCopy(psaCopy.get());
    for (std::size_t p = 0; p < kProbes.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "probe " << p);
        const std::byte* pbCopy = dataCopy.Bytes() + ByteOffset(kProbes[p]);
        EXPECT_TRUE(samples[p]->StoredAt(pbCopy));
        if (Type().vt == VT_BSTR) {
            // StoredAt has only shown that the copy's string is not the sample's. This shows that
            // it is not the source array's either, which would otherwise be freed twice.
            EXPECT_NE(LoadBstr(pbCopy), LoadBstr(data.Bytes() + ByteOffset(kProbes[p])));
        } else if (Type().vt == VT_VARIANT && samples[p]->Strings() == 1) {
            EXPECT_NE(reinterpret_cast<const VARIANT*>(pbCopy)->bstrVal,
                      reinterpret_cast<const VARIANT*>(data.Bytes() + ByteOffset(kProbes[p]))->bstrVal);
        }
    }
}

// A new row in the table runs through all the tests above without further code, as long as its
// type is plain: Sample treats everything but VT_BSTR and VT_VARIANT as bytes to be copied.
INSTANTIATE_TEST_SUITE_P(Table, ElementType, ::testing::ValuesIn(kElementTypes), testsupport::CaseName{});

TEST(StringElements, NullStoresANullStringAndReleasesTheOldOne) {
    const auto before = Live();
    SafeArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 2));
    ASSERT_EQ(testsupport::PutBstr(psa.get(), {1}, u"Toronto"), S_OK);
    ASSERT_EQ(Live().strings, before.strings + 1);
    const LONG rgIndex[1] = {1};
    // For a string element the pointer is the value itself, so null is a string like any other and
    // not a missing argument as it is for plain elements.
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndex, nullptr), S_OK);
    EXPECT_EQ(Live().strings, before.strings);
    BSTR bstr = MakeBstr(u"sentinel").release();
    const BstrPtr owner(bstr);
    // A second pointer to the string that owner frees. The fetch overwrites this one, and the
    // count below, still one above the start, shows that the string itself was left alone.
    BSTR fetched = bstr;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndex, &fetched), S_OK);
    EXPECT_EQ(fetched, nullptr) << "the caller's string is overwritten as it stands, not freed";
    EXPECT_EQ(Live().strings, before.strings + 1);
}

TEST(StringElements, EmbeddedNulsAndTheLengthSurviveTheRoundTrip) {
    SafeArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 1));
    // The length is given because the constructor would otherwise stop at the first NUL and keep
    // only "a". The last NUL is part of the text, so four units must come back.
    const std::u16string text(u"a\0b\0", 4);
    ASSERT_EQ(testsupport::PutBstr(psa.get(), {0}, text), S_OK);
    EXPECT_EQ(testsupport::FetchBstr(psa.get(), {0}), "\"a\\u0000b\\u0000\"");
}

TEST(PlainElements, NullValuePointerIsInvalidAndTheElementKept) {
    SafeArrayPtr psa(SafeArrayCreateVector(VT_I4, 0, 1));
    const LONG rgIndex[1] = {0};
    const LONG value = 42;
    ASSERT_EQ(SafeArrayPutElement(psa.get(), rgIndex, &value), S_OK);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndex, nullptr), E_INVALIDARG);
    LONG fetched = 0;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndex, &fetched), S_OK);
    EXPECT_EQ(fetched, 42);
}

// Shapes whose walks differ: a vector, rows and columns, and more
// dimensions, with lower bounds below, at and above zero.
struct ShapeCase {
    const char* name;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first
};

// Each pair is a count and then a lower bound. The two vectors at the ends of LONG reach INT32_MIN
// and INT32_MAX exactly; for the high one, lower bound plus count is one more than a LONG can
// hold.
const ShapeCase kShapes[] = {
    {"Vector", {{7, -3}}},
    {"VectorAtTheLowestLong", {{3, INT32_MIN}}},
    {"VectorAtTheHighestLong", {{3, INT32_MAX - 2}}},
    {"RowsAndColumns", {{3, 1}, {4, -2}}},
    {"ThreeDimensions", {{2, 5}, {3, 0}, {2, -1}}},
    {"FourDimensions", {{2, 0}, {1, 9}, {3, -4}, {2, 2}}},
};

class Shape : public ::testing::TestWithParam<ShapeCase> {};

// Every index vector of the shape, dimension 1 first, in column-major order.
std::vector<std::vector<LONG>> EveryIndex(const std::vector<SAFEARRAYBOUND>& bounds) {
    // Starts from a single empty index vector, which the first dimension extends. Starting from
    // none would leave nothing to extend, and the result would stay empty.
    std::vector<std::vector<LONG>> all(1);
    for (const SAFEARRAYBOUND& bound : bounds) {
        std::vector<std::vector<LONG>> longer;
        for (ULONG i = 0; i < bound.cElements; ++i) {
            // Taken by value, as the same shorter vector is needed again for the next i. With the
            // new dimension in the outer loop the earlier ones vary faster: counts 3 and 4 from 1
            // and -2 give {1, -2}, {2, -2}, {3, -2}, {1, -1}.
            for (std::vector<LONG> indices : all) {
                // Added in 64 bits, since LONG plus ULONG would be worked out as unsigned. The sum
                // fits a LONG for every shape in the table.
                indices.push_back(static_cast<LONG>(std::int64_t{bound.lLbound} + i));
                longer.push_back(std::move(indices));
            }
        }
        all = std::move(longer);
    }
    return all;
}

// Each element is reached at its column-major place by all three calls,
// and one step outside any dimension, either side, is refused by each, as
// are the lowest and highest LONG where they are outside.
TEST_P(Shape, EachIndexReachesItsOwnElementAndOneOutsideIsRefused) {
    const std::vector<SAFEARRAYBOUND>& bounds = GetParam().bounds;
    SafeArrayPtr psa = MakeArray(VT_R8, bounds);
    ASSERT_NE(psa, nullptr);
    const std::vector<std::vector<LONG>> every = EveryIndex(bounds);
    for (std::size_t k = 0; k < every.size(); ++k) {
        // Distinct for each element and never zero. All are stored before any is read, so two
        // indices that reached the same element would show as a wrong value.
        const DOUBLE value = 0.5 + static_cast<double>(k);
        ASSERT_EQ(SafeArrayPutElement(psa.get(), every[k].data(), &value), S_OK);
    }
    const ArrayData data(psa.get());
    for (std::size_t k = 0; k < every.size(); ++k) {
        const std::size_t offset = ColumnMajorOffset(bounds, every[k]);
        // The place in EveryIndex's order is a second, independent way to the offset, so this
        // checks the helper the other tests rely on.
        EXPECT_EQ(offset, k);
        DOUBLE fetched = 0;
        EXPECT_EQ(SafeArrayGetElement(psa.get(), every[k].data(), &fetched), S_OK);
        EXPECT_EQ(fetched, 0.5 + static_cast<double>(k));
        void* pvElement = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), every[k].data(), &pvElement), S_OK);
        EXPECT_EQ(pvElement, data.Bytes() + offset * sizeof(DOUBLE));
    }
    for (std::size_t d = 0; d < bounds.size(); ++d) {
        const std::int64_t lower = bounds[d].lLbound;
        // One past the last index, kept in 64 bits because it may not fit a LONG.
        const std::int64_t upper = lower + bounds[d].cElements;
        for (const std::int64_t outside : {lower - 1, upper, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}}) {
            // Skips what cannot be passed as a LONG and what is really inside. For the vector at
            // the lowest LONG, lower - 1 does not fit and INT32_MIN is a valid index, which leaves
            // INT32_MIN + 3 and INT32_MAX to try.
            if (outside < INT32_MIN || outside > INT32_MAX || (outside >= lower && outside < upper)) {
                continue;
            }
            // The other dimensions stay at their lower bounds, so dimension d alone can be the
            // reason for the refusal. This needs a shape with at least one element.
            std::vector<LONG> indices = every.front();
            indices[d] = static_cast<LONG>(outside);
            SCOPED_TRACE(testing::Message() << "dimension " << d + 1 << ", index " << outside);
            const DOUBLE value = -1;
            DOUBLE fetched = 7;
            void* pvElement = &fetched;
            EXPECT_EQ(SafeArrayPutElement(psa.get(), indices.data(), &value), DISP_E_BADINDEX);
            EXPECT_EQ(SafeArrayGetElement(psa.get(), indices.data(), &fetched), DISP_E_BADINDEX);
            EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), indices.data(), &pvElement), DISP_E_BADINDEX);
            EXPECT_EQ(fetched, 7);
            EXPECT_EQ(pvElement, &fetched);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Shape, ::testing::ValuesIn(kShapes), testsupport::CaseName{});

// Plain elements of any size a caller's descriptor may give are copied
// whole, from a value that may overlap the element, and nothing beside.
TEST(PlainElements, EverySizeIsCopiedWholeAndNothingBeside) {
    // Includes 3 and 12, sizes that no element type in the table has, so a copy that handles only
    // the usual widths fails.
    for (const ULONG cb : {1U, 2U, 3U, 4U, 8U, 12U, 16U, 24U}) {
        SCOPED_TRACE(testing::Message() << cb << " bytes");
        SAFEARRAY* psaRaw = nullptr;
        ASSERT_EQ(SafeArrayAllocDescriptor(1, &psaRaw), S_OK);
        SafeArrayPtr psa(psaRaw);
        // A descriptor made without a type has no element size yet. Size and bounds must be set
        // before SafeArrayAllocData, which works out from them how much to allocate.
        psa->cbElements = cb;
        psa->rgsabound[0] = {3, 0};
        ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
        std::vector<std::byte> value(cb);
        for (ULONG i = 0; i < cb; ++i) {
            value[i] = static_cast<std::byte>(0xA0 + i);
        }
        const LONG middle = 1;
        ASSERT_EQ(SafeArrayPutElement(psa.get(), &middle, value.data()), S_OK);
        auto* pb = static_cast<std::byte*>(psa->pvData);
        EXPECT_TRUE(AllZero(pb, cb)) << "the element before";
        EXPECT_EQ(std::memcmp(pb + cb, value.data(), cb), 0);
        EXPECT_TRUE(AllZero(pb + std::size_t{2} * cb, cb)) << "the element after";
        // One byte longer than the element, to catch a fetch that writes too far.
        std::vector<std::byte> fetched(cb + 1, std::byte{0x5A});
        ASSERT_EQ(SafeArrayGetElement(psa.get(), &middle, fetched.data()), S_OK);
        EXPECT_EQ(std::memcmp(fetched.data(), value.data(), cb), 0);
        EXPECT_EQ(fetched[cb], std::byte{0x5A}) << "nothing past the element";
        // From the element's own bytes, shifted by one: the copy overlaps.
        const LONG first = 0;
        // The source is the last byte of element 0 and all but the last byte of element 1. With
        // 4-byte elements it reads 00 A0 A1 A2, which must become element 0. A copy that wrote the
        // last byte before reading it would put A2 in front instead of 00.
        ASSERT_EQ(SafeArrayPutElement(psa.get(), &first, pb + cb - 1), S_OK);
        EXPECT_EQ(pb[0], std::byte{0});
        EXPECT_EQ(std::memcmp(pb + 1, value.data(), cb - 1), 0);
    }
}

// A variant that owns nothing is stored over an element that owns
// something, and one that owns something over one that owns nothing: what
// the old element owned is freed, the new one is copied.
TEST(VariantElements, AnyValueIsStoredOverAnyElementAndTheOldOneReleased) {
    auto makeString = [] { return testsupport::MakeStringVariant(u"Nurse"); };
    auto makeArray = [] {
        VARIANT var{};
        var.vt = VT_ARRAY | VT_I4;
        var.parray = SafeArrayCreateVector(VT_I4, 0, 2);
        return var;
    };
    auto makeDecimal = [] {
        VARIANT var{};
        var.decVal.Lo64 = 123456789;
        var.decVal.scale = 3;
        // Set after the decimal's fields, because decVal lies over the start of the VARIANT and
        // its first two bytes are vt.
        var.vt = VT_DECIMAL;
        return var;
    };
    auto makeDouble = [] {
        VARIANT var{};
        var.vt = VT_R8;
        var.dblVal = 2.5;
        return var;
    };
    auto makeEmpty = [] { return VARIANT{}; };
    // The order gives the kind numbers in the trace: 0 empty, 1 double, 2 decimal, 3 string, 4
    // array. Functions rather than values, so that each of the 25 pairs gets fresh variants it can
    // own and clear.
    const std::vector<std::function<VARIANT()>> makers = {makeEmpty, makeDouble, makeDecimal, makeString, makeArray};
    const auto before = Live();
    for (std::size_t oldKind = 0; oldKind < makers.size(); ++oldKind) {
        for (std::size_t newKind = 0; newKind < makers.size(); ++newKind) {
            SCOPED_TRACE(testing::Message() << "kind " << newKind << " over kind " << oldKind);
            SafeArrayPtr psa(SafeArrayCreateVector(VT_VARIANT, 0, 1));
            const LONG index = 0;
            testsupport::ScopedVariant oldValue(makers[oldKind]());
            testsupport::ScopedVariant newValue(makers[newKind]());
            ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, oldValue.get()), S_OK);
            ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, newValue.get()), S_OK);
            testsupport::ScopedVariant fetched;
            ASSERT_EQ(SafeArrayGetElement(psa.get(), &index, fetched.get()), S_OK);
            EXPECT_EQ(DescribeVariant(*fetched), DescribeVariant(*newValue));
            EXPECT_TRUE(testsupport::SameVariant(*fetched, *newValue));
        }
    }
    // By now each pass has destroyed its array, both source values and the fetched copy, so any
    // string or array still counted was leaked by a store or a fetch.
    EXPECT_EQ(Live(), before) << "every copy was released with its array";
}

struct RefusedTypeCase {
    const char* name;
    VARTYPE vt;
};

// The rows with VT_ARRAY, VT_BYREF or VT_VECTOR wrap VT_I4, which is allowed by itself. A check
// that masked those bits off first would accept them, so the whole VARTYPE has to be looked at.
const RefusedTypeCase kRefusedTypes[] = {
    {"EMPTY", VT_EMPTY},
    {"NULL", VT_NULL},
    {"UNKNOWN", VT_UNKNOWN},
    {"DISPATCH", VT_DISPATCH},
    {"RECORD", VT_RECORD},
    {"TypeMaskAll", 0xFFF},
    {"ArrayOfI4", VT_ARRAY | VT_I4},
    {"ByRefI4", VT_BYREF | VT_I4},
    {"VOID", VT_VOID},
    {"HRESULT", VT_HRESULT},
    {"LPSTR", VT_LPSTR},
    {"LPWSTR", VT_LPWSTR},
    {"PTR", VT_PTR},
    {"FILETIME", VT_FILETIME},
    {"VectorOfI4", VT_VECTOR | VT_I4},
    {"ILLEGAL", VT_ILLEGAL},
};

class RefusedElementType : public ::testing::TestWithParam<RefusedTypeCase> {};

TEST_P(RefusedElementType, CreatorsGiveNullAndTheDescriptorIsRefused) {
    const auto before = Live();
    const VARTYPE vt = GetParam().vt;
    // The bounds are the ones that work for every accepted type, so only the type can be the
    // reason for the null.
    EXPECT_EQ(SafeArrayCreate(vt, 2, kBounds.data()), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(vt, 0, 3), nullptr);
    SAFEARRAY sentinel{};
    // Points at something recognisable, to show that a refused call leaves the out parameter as it
    // was and does not set it to null.
    SAFEARRAY* psaOut = &sentinel;
    EXPECT_EQ(SafeArrayAllocDescriptorEx(vt, 2, &psaOut), DISP_E_BADVARTYPE);
    EXPECT_EQ(psaOut, &sentinel);
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedElementType, ::testing::ValuesIn(kRefusedTypes), testsupport::CaseName{});

}  // namespace
