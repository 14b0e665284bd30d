// SPDX-License-Identifier: MIT
// VariantClear, VariantCopy and VariantCopyInd over every kind of variant the
// layer keeps, their refusals, and the variant's published layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using automation::testing::AllocationsSoFar;
using automation::testing::FailAllocation;
using automation::testing::FailurePending;
using automation::testing::Live;
using automation::testing::LiveCounts;
using testsupport::BstrPtr;
using testsupport::CaseName;
using testsupport::MakeArrayVariant;
using testsupport::MakeBstr;
using testsupport::MakeI4;
using testsupport::MakeI4Vector;
using testsupport::MakeStringVariant;
using testsupport::MakeStringVector;
using testsupport::MakeVariantVector;
using testsupport::PrintTo;
using testsupport::SafeArrayPtr;
using testsupport::SameArray;
using testsupport::SameBits;
using testsupport::SameVariant;
using testsupport::ScopedVariant;
using testsupport::SharesNoStorage;
using testsupport::TextOf;

// ---------------------------------------------------------------------------
// The kinds of variant
// ---------------------------------------------------------------------------

// Blocks a variant owns: clearing it frees them, copying it makes as many.
struct Owned {
    // Strings count wherever they lie, also inside arrays the variant owns. A null string is no
    // block and counts as none.
    std::int64_t strings;
    std::int64_t arrays;
};

// Works on a copy of the counts and leaves its other fields alone. A negative times stands for
// blocks freed: With(before, {2, 1}, -1) expects two strings and one array fewer than before.
LiveCounts With(LiveCounts counts, Owned owned, std::int64_t times = 1) {
    counts.strings += times * owned.strings;
    counts.arrays += times * owned.arrays;
    return counts;
}

// What by-reference variants point at, kept alive for the test.
using Referents = std::deque<ScopedVariant>;
using Maker = std::function<VARIANT(Referents&)>;

// One row of the table behind the VariantKinds tests. owned is what VariantCopy adds and
// VariantClear frees; ownedReached is what VariantCopyInd adds. They differ for references, which
// own nothing themselves but may lead to strings and arrays that VariantCopyInd must duplicate.
struct VariantKind {
    std::string name;
    Maker make;  // a new variant of the kind
    Owned owned;
    Maker makeReached;  // what VariantCopyInd makes of one
    Owned ownedReached;
    bool fReference;
};

// For a variant that is no reference VariantCopyInd does what VariantCopy does, so the same maker
// and the same counts fill both halves of the row.
VariantKind Owning(std::string name, const std::function<VARIANT()>& make, Owned owned) {
    const Maker maker = [make](Referents& /*referents*/) { return make(); };
    return {std::move(name), maker, owned, maker, owned, false};
}

// Builds a kind that owns no blocks. It also serves for an array tag with a null array pointer,
// where there is nothing to free.
VariantKind Value(std::string name, VARTYPE vt, void (*setValue)(VARIANT*)) {
    const auto make = [vt, setValue] {
        VARIANT var{};
        VariantInit(&var);
        setValue(&var);
        V_VT(&var) = vt;  // after the value: a decimal overlays the tag
        return var;
    };
    return Owning(std::move(name), make, {0, 0});
}

// VT_BYREF | t pointing at the value of a variant of the target kind.
VariantKind RefTo(const VariantKind& target) {
    // The maker captures the target kind by value, so it stays usable after the table it was built
    // from is gone. The target is made before it is added to the deque, so a referent that needs
    // referents of its own finds them there first. Adding at the end of a deque moves no existing
    // element, which keeps earlier pointers valid.
    const Maker make = [target](Referents& referents) {
        VARIANT& referent = *referents.emplace_back(target.make(referents));
        VARIANT var{};
        VariantInit(&var);
        // The referent's whole tag is kept, modifiers included: an array of LONG, VT_ARRAY |
        // VT_I4, becomes VT_BYREF | VT_ARRAY | VT_I4.
        V_VT(&var) = static_cast<VARTYPE>(VT_BYREF | V_VT(&referent));
        // Every value lies at offset 8 but a decimal, which starts at the tag.
        V_BYREF(&var) = V_VT(&referent) == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(&referent))
                                                      : static_cast<void*>(&V_I8(&referent));
        return var;
    };
    // The reference owns nothing, hence {0, 0}, while what it reaches is taken over from the
    // target.
    return {"Ref" + target.name, make, {0, 0}, target.makeReached, target.ownedReached, true};
}

// VT_BYREF | VT_DECIMAL pointing at a DECIMAL standing alone, whose first
// field is no tag: made from a decimal variant whose tag is then zeroed.
VariantKind RefToLoneDecimal(const VariantKind& decimal) {
    // Differs from RefTo in what the pointer finds: there the decimal's first field holds
    // VT_DECIMAL, here it holds 0.
    const Maker make = [decimal](Referents& referents) {
        VARIANT& storage = *referents.emplace_back(decimal.make(referents));
        V_DECIMAL(&storage).wReserved = 0;  // VT_EMPTY: the storage owns nothing
        VARIANT var{};
        VariantInit(&var);
        V_VT(&var) = VT_BYREF | VT_DECIMAL;
        V_DECIMALREF(&var) = &V_DECIMAL(&storage);
        return var;
    };
    // The expected result is the tagged decimal, so VariantCopyInd has to take the type from the
    // reference. Had it copied the 16 bytes alone, the result would read as VT_EMPTY.
    return {"RefLone" + decimal.name, make, {0, 0}, decimal.makeReached, decimal.ownedReached, true};
}

// VT_BYREF | VT_VARIANT pointing at a variant of the target kind.
VariantKind RefToVariant(const VariantKind& target) {
    // The reference's tag names only VT_VARIANT, so the type of the value has to come from the
    // referent itself.
    const Maker make = [target](Referents& referents) {
        VARIANT& referent = *referents.emplace_back(target.make(referents));
        VARIANT var{};
        VariantInit(&var);
        V_VT(&var) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&var) = &referent;
        return var;
    };
    // Using the target's makeReached, not its make, covers two hops: for a reference to a variant
    // that is itself a reference to a LONG, the expected copy is the LONG and not the inner
    // reference.
    return {"RefVariant" + target.name, make, {0, 0}, target.makeReached, target.ownedReached, true};
}

// 2 x 3 from (-1, 5): uneven extents and bounds show up in the comparison.
SafeArrayPtr MakeI4Matrix() {
    // Each bound is a count and then a lower bound, so the first index runs from -1 to 0 and the
    // second from 5 to 7. The value 1000 * i + j is different in each cell: (-1, 5) holds -995 and
    // (0, 7) holds 7, so swapped or shifted indices show.
    const SAFEARRAYBOUND rgsabound[2] = {{2, -1}, {3, 5}};
    SafeArrayPtr psa(SafeArrayCreate(VT_I4, 2, rgsabound));
    for (LONG i = -1; i <= 0; ++i) {
        for (LONG j = 5; j <= 7; ++j) {
            const LONG rgIndices[2] = {i, j};
            const LONG value = 1000 * i + j;
            SafeArrayPutElement(psa.get(), rgIndices, &value);
        }
    }
    return psa;
}

// Five bytes: an element size that is not a multiple of anything.
SafeArrayPtr MakeUI1Vector() {
    // The lower bound is 3 and the count 5, so the valid indices are 3 to 7 and the bytes run from
    // 0xF3 to 0xF7.
    SafeArrayPtr psa(SafeArrayCreateVector(VT_UI1, 3, 5));
    for (LONG i = 3; i < 8; ++i) {
        const BYTE value = static_cast<BYTE>(0xF0 + i);
        SafeArrayPutElement(psa.get(), &i, &value);
    }
    return psa;
}

// A string, a null string and an empty one.
SafeArrayPtr MakeStringOfEachKind() { return MakeStringVector({u"Toronto", nullptr, u""}); }

// Variants holding a string, a number, and arrays of numbers, strings and
// variants: 4 arrays and 4 strings in all.
SafeArrayPtr MakeNestedVariants() {
    // The arrays are the outer one and the three at indices 2, 3 and 4; the strings are "Name",
    // "x", "y" and "deep". Other tests rely on this order: NestedArray takes index 2, and the test
    // of a source inside its destination takes 0 and 4. Changing the contents also changes the {4,
    // 4} in OwningKinds.
    return MakeVariantVector({MakeStringVariant(u"Name"), MakeI4(42), MakeArrayVariant(MakeI4Vector({1, 2, 3}, -1)),
                              MakeArrayVariant(MakeStringVector({u"x", u"y"})),
                              MakeArrayVariant(MakeVariantVector({MakeStringVariant(u"deep")}))});
}

// A negative decimal with a scale, its digits in both its high and low words.
void SetDecimal(VARIANT* pvar) {
    // Leaves wReserved alone, because that field is the variant's tag. Value calls this first and
    // sets VT_DECIMAL afterwards.
    V_DECIMAL(pvar).scale = 4;
    V_DECIMAL(pvar).sign = DECIMAL_NEG;
    V_DECIMAL(pvar).Hi32 = 0x12345678U;
    V_DECIMAL(pvar).Lo64 = 0x9ABCDEF012345678ULL;
}

// The kinds whose whole value lies in the variant.
std::vector<VariantKind> ValueKinds() {
    // The wide values have bits set in their upper and lower halves, so a copy that carried too
    // few bytes would differ: 0xFEDCBA9876543210 cut to four bytes would lose 0xFEDCBA98.
    // KindNamed looks these rows up by name, so a renamed row must be renamed in ReferenceKinds
    // too.
    return {
        Value("Empty", VT_EMPTY, [](VARIANT* /*pvar*/) {}),
        Value("Null", VT_NULL, [](VARIANT* /*pvar*/) {}),
        Value("I1", VT_I1, [](VARIANT* pvar) { V_I1(pvar) = -100; }),
        Value("UI1", VT_UI1, [](VARIANT* pvar) { V_UI1(pvar) = 0xAB; }),
        Value("I2", VT_I2, [](VARIANT* pvar) { V_I2(pvar) = -12345; }),
        Value("UI2", VT_UI2, [](VARIANT* pvar) { V_UI2(pvar) = 0xBEEF; }),
        Value("I4", VT_I4, [](VARIANT* pvar) { V_I4(pvar) = -123456789; }),
        Value("UI4", VT_UI4, [](VARIANT* pvar) { V_UI4(pvar) = 0xDEADBEEFU; }),
        Value("Int", VT_INT, [](VARIANT* pvar) { V_INT(pvar) = INT_MIN + 7; }),
        Value("UInt", VT_UINT, [](VARIANT* pvar) { V_UINT(pvar) = 0xFFFFFFF0U; }),
        Value("I8", VT_I8, [](VARIANT* pvar) { V_I8(pvar) = INT64_MIN + 5; }),
        Value("UI8", VT_UI8, [](VARIANT* pvar) { V_UI8(pvar) = 0xFEDCBA9876543210ULL; }),
        Value("R4", VT_R4, [](VARIANT* pvar) { V_R4(pvar) = -1.5F; }),
        Value("R8", VT_R8, [](VARIANT* pvar) { V_R8(pvar) = 6.02214076e23; }),
        Value("Cy", VT_CY, [](VARIANT* pvar) { V_CY(pvar).int64 = 123456789012345; }),
        Value("Date", VT_DATE, [](VARIANT* pvar) { V_DATE(pvar) = 45000.75; }),
        Value("Bool", VT_BOOL, [](VARIANT* pvar) { V_BOOL(pvar) = VARIANT_TRUE; }),
        Value("Error", VT_ERROR, [](VARIANT* pvar) { V_ERROR(pvar) = DISP_E_BADINDEX; }),
        Value("Decimal", VT_DECIMAL, SetDecimal),
    };
}

// The kinds that hold a string or an array, null ones among them.
std::vector<VariantKind> OwningKinds() {
    // The counts cover nested blocks. ArrayString holds three elements but two strings, since its
    // null element has no block, whereas an empty string does have one. ArrayI4WithoutArray uses
    // Value because its null pointer owns nothing. StringWithNul passes its length, 7, so that the
    // text doesn't end at the embedded zero.
    return {
        Owning("String", [] { return MakeStringVariant(u"Occupational Therapist"); }, {1, 0}),
        Owning("NullString", [] { return testsupport::MakeNullString(); }, {0, 0}),
        Owning("EmptyString", [] { return MakeStringVariant(u""); }, {1, 0}),
        Owning("StringWithNul", [] { return MakeStringVariant(std::u16string(u"Age\0 22", 7)); }, {1, 0}),
        Owning("ArrayI4", [] { return MakeArrayVariant(MakeI4Matrix()); }, {0, 1}),
        Owning("ArrayUI1", [] { return MakeArrayVariant(MakeUI1Vector()); }, {0, 1}),
        Owning("ArrayString", [] { return MakeArrayVariant(MakeStringOfEachKind()); }, {2, 1}),
        Owning("ArrayVariant", [] { return MakeArrayVariant(MakeNestedVariants()); }, {4, 4}),
        Value("ArrayI4WithoutArray", VT_ARRAY | VT_I4, [](VARIANT* pvar) { V_ARRAY(pvar) = nullptr; }),
    };
}

// The kind of that name among kinds; a name the tables lack is a fault in them.
const VariantKind& KindNamed(const std::vector<VariantKind>& kinds, std::string_view name) {
    // The result refers into kinds, so it is valid only while that vector lives and isn't changed.
    // A missing name throws because the tables are built outside any test body, where a test
    // assertion has no test to fail.
    const auto it =
        std::find_if(kinds.begin(), kinds.end(), [name](const VariantKind& kind) { return kind.name == name; });
    if (it == kinds.end()) {
        throw std::logic_error("no variant kind named " + std::string(name));
    }
    return *it;
}

// The kinds by reference, to kinds among targets.
std::vector<VariantKind> ReferenceKinds(const std::vector<VariantKind>& targets) {
    // Null has no RefTo row, since VT_BYREF | VT_NULL is one of the tags refused further down. The
    // last two rows go through a variant to a plain value reference, which is allowed; a variant
    // reference leading to another variant reference is not, and stands among the bad references.
    return {
        RefTo(KindNamed(targets, "I1")),
        RefTo(KindNamed(targets, "UI1")),
        RefTo(KindNamed(targets, "I2")),
        RefTo(KindNamed(targets, "UI2")),
        RefTo(KindNamed(targets, "I4")),
        RefTo(KindNamed(targets, "UI4")),
        RefTo(KindNamed(targets, "Int")),
        RefTo(KindNamed(targets, "UInt")),
        RefTo(KindNamed(targets, "I8")),
        RefTo(KindNamed(targets, "UI8")),
        RefTo(KindNamed(targets, "R4")),
        RefTo(KindNamed(targets, "R8")),
        RefTo(KindNamed(targets, "Cy")),
        RefTo(KindNamed(targets, "Date")),
        RefTo(KindNamed(targets, "Bool")),
        RefTo(KindNamed(targets, "Error")),
        RefTo(KindNamed(targets, "Decimal")),
        RefToLoneDecimal(KindNamed(targets, "Decimal")),
        RefTo(KindNamed(targets, "String")),
        RefTo(KindNamed(targets, "NullString")),
        RefTo(KindNamed(targets, "StringWithNul")),
        RefTo(KindNamed(targets, "ArrayI4")),
        RefTo(KindNamed(targets, "ArrayVariant")),
        RefTo(KindNamed(targets, "ArrayI4WithoutArray")),
        RefToVariant(KindNamed(targets, "Empty")),
        RefToVariant(KindNamed(targets, "I4")),
        RefToVariant(KindNamed(targets, "Decimal")),
        RefToVariant(KindNamed(targets, "String")),
        RefToVariant(KindNamed(targets, "ArrayString")),
        RefToVariant(KindNamed(targets, "ArrayVariant")),
        RefToVariant(RefTo(KindNamed(targets, "I4"))),
        RefToVariant(RefTo(KindNamed(targets, "String"))),
    };
}

// Every kind: by value, owning, then by reference.
std::vector<VariantKind> AllKinds() {
    std::vector<VariantKind> kinds = ValueKinds();
    const std::vector<VariantKind> owning = OwningKinds();
    kinds.insert(kinds.end(), owning.begin(), owning.end());
    // The references are built in full before the insert below, because that insert may reallocate
    // kinds, into which KindNamed returns references. RefTo and its siblings copy their target, so
    // nothing points into the vector afterwards.
    const std::vector<VariantKind> references = ReferenceKinds(kinds);
    kinds.insert(kinds.end(), references.begin(), references.end());
    return kinds;
}

// Declared ahead because the two functions call each other: an array may hold variants, and a
// variant may hold an array.
void ScribbleOverArray(SAFEARRAY* psa);

// Overwrites, in place, everything the variant owns: a copy sharing any of
// it would change too.
void ScribbleOver(VARIANT& var) {
    // What a reference points at isn't its own, and a copied reference is meant to share it.
    if (V_ISBYREF(&var)) {
        return;
    }
    if (V_ISARRAY(&var)) {
        ScribbleOverArray(V_ARRAY(&var));
    } else if (V_VT(&var) == VT_BSTR && V_BSTR(&var) != nullptr) {
        // The length stays and only the characters change, embedded zeros included, so the string
        // is still a valid BSTR to free.
        std::fill_n(V_BSTR(&var), SysStringLen(V_BSTR(&var)), u'#');
    }
}

void ScribbleOverArray(SAFEARRAY* psa) {
    void* pvData = nullptr;
    // An array variant may hold no array at all, so null is accepted here. The access call also
    // locks the array, which obliges this function to undo it at the end.
    if (psa == nullptr || psa->pvData == nullptr || FAILED(SafeArrayAccessData(psa, &pvData))) {
        return;
    }
    // The element count is the product of the extents, 2 * 3 = 6 for the matrix, so the elements
    // can be walked as one flat run whatever the number of dimensions.
    std::size_t cElements = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        cElements *= psa->rgsabound[d].cElements;
    }
    auto* pbData = static_cast<BYTE*>(pvData);
    for (std::size_t i = 0; i < cElements; ++i) {
        BYTE* pbElement = pbData + i * psa->cbElements;
        if ((psa->fFeatures & FADF_BSTR) != 0) {
            // A null element has length 0, so nothing is written through it.
            BSTR bstr = *reinterpret_cast<BSTR*>(pbElement);
            std::fill_n(bstr, SysStringLen(bstr), u'#');
        } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
            ScribbleOver(*reinterpret_cast<VARIANT*>(pbElement));
        } else {
            // Inverting the bits changes any byte whatever its value; writing a constant could
            // leave an element as it was.
            std::transform(pbElement, pbElement + psa->cbElements, pbElement,
                           [](BYTE b) { return static_cast<BYTE>(~b); });
        }
    }
    // Without this the lock taken above would remain, and the VariantClear that follows in the
    // test would be refused with DISP_E_ARRAYISLOCKED.
    SafeArrayUnaccessData(psa);
}

// Each TEST_P on this fixture runs once for every row of AllKinds.
class VariantKinds : public ::testing::TestWithParam<VariantKind> {};

TEST_P(VariantKinds, CopyHasTheSourcesValueAndSharesOnlyWhatIsBorrowed) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant source(kind.make(referents));
    // A plain copy of the struct, not an owner: it holds the same pointers and must not be
    // cleared. SameBits uses it to show that the source still has the very same string or array
    // and not an equal replacement.
    const VARIANT sourceBits = *source;
    const auto before = Live();
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(copy.get(), source.get()), S_OK);
    EXPECT_TRUE(SameVariant(*copy, *source)) << "a reference is copied as its pointer";
    EXPECT_TRUE(SharesNoStorage(*copy, *source));
    EXPECT_TRUE(SameBits(*source, sourceBits));
    // For a reference owned is {0, 0}, so a VariantCopy that followed the pointer and duplicated
    // the target would fail here.
    EXPECT_EQ(Live(), With(before, kind.owned));
}

TEST_P(VariantKinds, CopyOutlivesChangesToTheSourceAndItsClearing) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant source(kind.make(referents));
    // A reference owns nothing: its own bits are the value the copy must keep.
    ScopedVariant expected(kind.fReference ? *source : kind.make(referents));
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(copy.get(), source.get()), S_OK);
    // Counted while source and copy are both alive, so the clearing below must give back one set
    // of blocks and not two. A copy that shared a block would lose it here.
    const auto withCopy = Live();
    // Damages the source's own blocks before they are freed. Sharing then shows as a changed
    // value, even if freed memory happened to keep its old contents.
    ScribbleOver(*source);
    EXPECT_EQ(VariantClear(source.get()), S_OK);
    EXPECT_EQ(Live(), With(withCopy, kind.owned, -1));
    EXPECT_TRUE(SameVariant(*copy, *expected));
}

TEST_P(VariantKinds, ClearFreesExactlyWhatTheVariantOwns) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant var(kind.make(referents));
    // Keeps the reference's pointer past VariantClear, which resets the tag. Further down
    // VariantCopyInd follows it to see that the referent survived.
    const VARIANT bits = *var;
    const auto before = Live();
    EXPECT_EQ(VariantClear(var.get()), S_OK);
    EXPECT_EQ(V_VT(var.get()), VT_EMPTY);
    EXPECT_EQ(Live(), With(before, kind.owned, -1));
    EXPECT_EQ(VariantClear(var.get()), S_OK) << "an empty variant clears again";
    // The same expected counts as after the first call: a second clear frees nothing more.
    EXPECT_EQ(Live(), With(before, kind.owned, -1));
    if (kind.fReference) {
        // What the reference pointed at is still there, as it was.
        ScopedVariant expected(kind.makeReached(referents));
        ScopedVariant reached;
        ASSERT_EQ(VariantCopyInd(reached.get(), &bits), S_OK);
        EXPECT_TRUE(SameVariant(*reached, *expected));
    }
}

// The expected value is made independently and before the counts are taken, so the difference in
// Live is the copy's alone. The copy may share nothing with what the reference points at.
TEST_P(VariantKinds, CopyIndGivesItsOwnCopyOfWhatTheSourceReaches) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant source(kind.make(referents));
    ScopedVariant expected(kind.makeReached(referents));
    const VARIANT sourceBits = *source;
    const auto before = Live();
    ScopedVariant copy;
    ASSERT_EQ(VariantCopyInd(copy.get(), source.get()), S_OK);
    EXPECT_TRUE(SameVariant(*copy, *expected));
    EXPECT_TRUE(SharesNoStorage(*copy, *source));
    EXPECT_TRUE(SameBits(*source, sourceBits));
    EXPECT_EQ(Live(), With(before, kind.ownedReached));
}

TEST_P(VariantKinds, CopyReleasesWhatTheDestinationHeld) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant source(kind.make(referents));
    ScopedVariant expectedReached(kind.makeReached(referents));
    ScopedVariant dest(MakeArrayVariant(MakeStringVector({u"old", u"values"})));
    ScopedVariant destInd(MakeArrayVariant(MakeStringVector({u"old", u"values"})));
    // The strings "old" and "values" and the array that holds them, for each of the two
    // destinations.
    constexpr Owned kDestinationOwned = {2, 1};
    const auto before = Live();
    ASSERT_EQ(VariantCopy(dest.get(), source.get()), S_OK);
    EXPECT_TRUE(SameVariant(*dest, *source));
    EXPECT_EQ(Live(), With(With(before, kind.owned), kDestinationOwned, -1));
    ASSERT_EQ(VariantCopyInd(destInd.get(), source.get()), S_OK);
    EXPECT_TRUE(SameVariant(*destInd, *expectedReached));
    // Both destinations have been released by now, hence -2. For ArrayVariant that makes 4 - 4 + 4
    // = 4 strings and 4 - 2 + 4 = 6 arrays more than before.
    EXPECT_EQ(Live(), With(With(With(before, kind.owned), kDestinationOwned, -2), kind.ownedReached));
}

// Releasing the destination first would destroy the source here, as they are one variant. Equal
// bits show that the blocks weren't even replaced by fresh copies.
TEST_P(VariantKinds, CopyOntoItselfChangesNothing) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant var(kind.make(referents));
    const VARIANT bits = *var;
    const auto before = Live();
    EXPECT_EQ(VariantCopy(var.get(), var.get()), S_OK);
    EXPECT_TRUE(SameBits(*var, bits)) << "the same string and array pointers";
    EXPECT_EQ(Live(), before);
}

// The variant is source and destination at once, so its pointer must be read before the result
// overwrites it. Afterwards a reference has become a value with blocks of its own, and the
// referent still owns the original ones.
TEST_P(VariantKinds, CopyIndOntoItselfDereferencesInPlace) {
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant var(kind.make(referents));
    ScopedVariant expected(kind.makeReached(referents));
    const VARIANT bits = *var;
    const auto before = Live();
    EXPECT_EQ(VariantCopyInd(var.get(), var.get()), S_OK);
    EXPECT_TRUE(SameVariant(*var, *expected));
    if (kind.fReference) {
        // bits is the reference as it was before the call, so this compares the result with the
        // referent's storage.
        EXPECT_TRUE(SharesNoStorage(*var, bits));
        EXPECT_EQ(Live(), With(before, kind.ownedReached));
    } else {
        EXPECT_TRUE(SameBits(*var, bits)) << "a variant that is no reference stays as it is";
        EXPECT_EQ(Live(), before);
    }
}

// Every allocation a copy makes, failed in turn: the copy reports it and
// leaves the destination, and the live counts, as they were.
TEST_P(VariantKinds, AFailedAllocationLeavesTheDestinationAsItWas) {
    // A first, undisturbed copy counts the allocations; then one copy is made for each of them
    // with that allocation set to fail. A kind without allocations, such as I4, skips the second
    // part.
    const VariantKind& kind = GetParam();
    Referents referents;
    ScopedVariant source(kind.make(referents));
    using CopyCall = HRESULT (*)(VARIANT*, const VARIANT*);
    const std::pair<const char*, CopyCall> calls[] = {{"VariantCopy", VariantCopy}, {"VariantCopyInd", VariantCopyInd}};
    for (const auto& [pszCall, copyCall] : calls) {
        SCOPED_TRACE(pszCall);
        std::uint64_t cAllocations = 0;
        {
            // The inner block ends the trial copy's life, so its strings and arrays are gone
            // before the failing rounds take their counts.
            ScopedVariant copy;
            const std::uint64_t start = AllocationsSoFar();
            ASSERT_EQ(copyCall(copy.get(), source.get()), S_OK);
            cAllocations = AllocationsSoFar() - start;
        }
        const Owned owned = copyCall == &VariantCopy ? kind.owned : kind.ownedReached;
        // A lower bound, since a block counted by Live takes at least one allocation but may take
        // more.
        EXPECT_GE(cAllocations, static_cast<std::uint64_t>(owned.strings + owned.arrays));
        for (std::uint64_t k = 1; k <= cAllocations; ++k) {
            SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
            // The destination must exist before the failure is armed, or the string "kept" would
            // use up allocations that belong to the copy.
            ScopedVariant dest(MakeStringVariant(u"kept"));
            const VARIANT destBits = *dest;
            const auto before = Live();
            FailAllocation(k);
            EXPECT_EQ(copyCall(dest.get(), source.get()), E_OUTOFMEMORY);
            // Shows that the armed failure was really met. If the copy stopped short of allocation
            // k, the failure would stay pending and hit some later, unrelated allocation.
            EXPECT_FALSE(FailurePending());
            EXPECT_TRUE(SameBits(*dest, destBits));
            EXPECT_EQ(TextOf(V_BSTR(dest.get())), u"kept");
            EXPECT_EQ(Live(), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VariantKinds, ::testing::ValuesIn(AllKinds()), CaseName{});

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

TEST(VariantCalls, NullPointersAreInvalidArguments) {
    // The one real variant passed here must come through the refused calls with its string intact,
    // whether it stood as source or as destination.
    ScopedVariant var(MakeStringVariant(u"kept"));
    const VARIANT bits = *var;
    const auto before = Live();
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(nullptr, var.get()), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(var.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopyInd(nullptr, var.get()), E_INVALIDARG);
    EXPECT_EQ(VariantCopyInd(var.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopyInd(nullptr, nullptr), E_INVALIDARG);
    // Returns nothing, so the test is simply that the call doesn't write through the null pointer.
    VariantInit(nullptr);
    EXPECT_TRUE(SameBits(*var, bits));
    EXPECT_EQ(TextOf(V_BSTR(var.get())), u"kept");
    EXPECT_EQ(Live(), before);
}

struct UnknownTag {
    const char* name;
    VARTYPE vt;
};

class UnknownTags : public ::testing::TestWithParam<UnknownTag> {};

// The bad variant is tried in three places: as the source, as the target of a variant reference
// and as the destination. As a destination it is refused because the layer can't tell what
// releasing it would mean. bad is a bare VARIANT, since clearing it is refused as well.
TEST_P(UnknownTags, AreRefusedWhereverTheyAreAndNothingChanges) {
    LONG lTarget = 7;
    VARIANT bad{};
    V_VT(&bad) = GetParam().vt;
    V_BYREF(&bad) = &lTarget;  // whatever the tag means, the layer must neither follow nor free this
    const VARIANT badBits = bad;
    VARIANT refToBad{};
    V_VT(&refToBad) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&refToBad) = &bad;
    ScopedVariant dest(MakeStringVariant(u"kept"));
    const VARIANT destBits = *dest;
    ScopedVariant i4(MakeI4(5));
    const auto before = Live();
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(dest.get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(dest.get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(dest.get(), &refToBad), DISP_E_BADVARTYPE) << "the variant a reference reaches";
    EXPECT_EQ(VariantCopy(&bad, i4.get()), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(&bad, i4.get()), DISP_E_BADVARTYPE);
    EXPECT_TRUE(SameBits(bad, badBits));
    EXPECT_TRUE(SameBits(*dest, destBits));
    EXPECT_EQ(TextOf(V_BSTR(dest.get())), u"kept");
    // Shows that no call wrote through the pointer the unknown tag carried.
    EXPECT_EQ(lTarget, 7);
    EXPECT_EQ(Live(), before);
}

// Tags can be wrong in several ways: a type the layer doesn't keep, a modifier with no type, and a
// modifier on a type that doesn't take it. VT_VARIANT is refused alone yet valid with VT_BYREF or
// VT_ARRAY, so the check has to look at the combination and not at the base type by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, UnknownTags,
    ::testing::Values(
        UnknownTag{"Unknown", VT_UNKNOWN}, UnknownTag{"Dispatch", VT_DISPATCH}, UnknownTag{"Record", VT_RECORD},
        UnknownTag{"VariantNotByReference", VT_VARIANT}, UnknownTag{"Tag15", 15}, UnknownTag{"Tag24", 24},
        UnknownTag{"Tag7FF", 0x7FF}, UnknownTag{"TypeMask", VT_TYPEMASK}, UnknownTag{"ByrefAlone", VT_BYREF},
        UnknownTag{"ArrayAlone", VT_ARRAY}, UnknownTag{"ByrefNull", VT_BYREF | VT_NULL},
        UnknownTag{"ArrayOfNull", VT_ARRAY | VT_NULL}, UnknownTag{"ArrayOfUnknown", VT_ARRAY | VT_UNKNOWN},
        UnknownTag{"ArrayOfRecord", VT_ARRAY | VT_RECORD}, UnknownTag{"ByrefDispatch", VT_BYREF | VT_DISPATCH},
        UnknownTag{"ByrefArrayOfDispatch", VT_BYREF | VT_ARRAY | VT_DISPATCH}, UnknownTag{"VectorOfI4", 0x1000 | VT_I4},
        UnknownTag{"ReservedI4", 0x8000 | VT_I4}, UnknownTag{"ByrefVectorOfBstr", VT_BYREF | 0x1000 | VT_BSTR},
        UnknownTag{"Void", VT_VOID}, UnknownTag{"Hresult", VT_HRESULT}, UnknownTag{"Pointer", VT_PTR},
        UnknownTag{"NarrowTextPointer", VT_LPSTR}, UnknownTag{"WideTextPointer", VT_LPWSTR},
        UnknownTag{"IntPointer", VT_INT_PTR}, UnknownTag{"FileTime", VT_FILETIME}, UnknownTag{"Blob", VT_BLOB},
        UnknownTag{"ClassId", VT_CLSID}, UnknownTag{"StringBlob", VT_BSTR_BLOB}, UnknownTag{"Illegal", VT_ILLEGAL}),
    CaseName{});

// A variant that owns an array, and the array in it that a test locks.
struct LockedArrayCase {
    const char* name;
    VARIANT (*makeOwner)();
    // Must return an array inside the given owner, not a copy, or the lock would have no bearing
    // on the calls under test.
    SAFEARRAY* (*arrayToLock)(const VARIANT& owner);
};

SAFEARRAY* OwnArray(const VARIANT& owner) { return V_ARRAY(&owner); }

// The array held by the element at index 2 (VT_ARRAY | VT_I4) of MakeNestedVariants.
SAFEARRAY* NestedArray(const VARIANT& owner) {
    // Reading the element locks the outer array for a moment. It is unlocked before returning, so
    // the inner array's lock is the one thing that can make the test's calls fail. The returned
    // pointer lives as long as the owner keeps its array.
    void* pvData = nullptr;
    SafeArrayAccessData(V_ARRAY(&owner), &pvData);
    SAFEARRAY* psa = V_ARRAY(&static_cast<VARIANT*>(pvData)[2]);
    SafeArrayUnaccessData(V_ARRAY(&owner));
    return psa;
}

class LockedArrays : public ::testing::TestWithParam<LockedArrayCase> {};

TEST_P(LockedArrays, AreNeitherClearedNorOverwrittenUntilUnlocked) {
    const LockedArrayCase& c = GetParam();
    ScopedVariant owner(c.makeOwner());
    // A second, unlocked array with the same contents, to compare with after the refusals.
    ScopedVariant pristine(c.makeOwner());
    SAFEARRAY* psaLocked = c.arrayToLock(*owner);
    ASSERT_EQ(SafeArrayLock(psaLocked), S_OK);
    const VARIANT bits = *owner;
    ScopedVariant source(MakeStringVariant(u"new"));
    LONG lValue = 9;
    VARIANT ref{};
    V_VT(&ref) = VT_BYREF | VT_I4;
    V_I4REF(&ref) = &lValue;
    const auto before = Live();
    EXPECT_EQ(VariantClear(owner.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantCopy(owner.get(), source.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantCopyInd(owner.get(), source.get()), DISP_E_ARRAYISLOCKED);
    // The destination's lock counts also when the new value comes through a reference and is a
    // plain number that needs no allocation.
    EXPECT_EQ(VariantCopyInd(owner.get(), &ref), DISP_E_ARRAYISLOCKED);
    EXPECT_TRUE(SameBits(*owner, bits));
    EXPECT_EQ(psaLocked->cLocks, 1U);
    EXPECT_EQ(Live(), before);
    // Guards against a partial release. In the nested case "Name" and 42 come before the locked
    // array at index 2, so clearing front to back and checking locks on the way would already have
    // destroyed them.
    EXPECT_TRUE(SameVariant(*owner, *pristine));
    // Also needed for the end of the test: a locked array can't be released by the copy that
    // follows.
    EXPECT_EQ(SafeArrayUnlock(psaLocked), S_OK);
    EXPECT_EQ(VariantCopy(owner.get(), source.get()), S_OK);
    EXPECT_EQ(TextOf(V_BSTR(owner.get())), u"new");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockedArrays,
    ::testing::Values(
        LockedArrayCase{"ArrayOfI4", [] { return MakeArrayVariant(MakeI4Matrix()); }, OwnArray},
        LockedArrayCase{"ArrayOfStrings",
                        [] {
                            return MakeArrayVariant(MakeStringVector({u"a", u"b"}));
                        },
                        OwnArray},
        LockedArrayCase{"ArrayOfVariants", [] { return MakeArrayVariant(MakeNestedVariants()); }, OwnArray},
        LockedArrayCase{"ArrayInAVariantElement", [] { return MakeArrayVariant(MakeNestedVariants()); }, NestedArray}),
    CaseName{});

TEST(VariantCopy, ACopyOfALockedArrayIsUnlockedAndTheSourceKeepsItsLock) {
    ScopedVariant source(MakeArrayVariant(MakeI4Matrix()));
    // A local copy of the pointer, whose address serves as the array reference below, so it has to
    // outlive ref.
    SAFEARRAY* psaSource = V_ARRAY(source.get());
    ASSERT_EQ(SafeArrayLock(psaSource), S_OK);
    VARIANT ref{};
    V_VT(&ref) = VT_BYREF | VT_ARRAY | VT_I4;
    V_ARRAYREF(&ref) = &psaSource;
    ScopedVariant copy;
    ScopedVariant copyInd;
    EXPECT_EQ(VariantCopy(copy.get(), source.get()), S_OK);
    EXPECT_EQ(VariantCopyInd(copyInd.get(), &ref), S_OK);
    for (const VARIANT* pvar : {copy.get(), copyInd.get()}) {
        ASSERT_EQ(V_VT(pvar), VT_ARRAY | VT_I4);
        // The lock belongs to the source array's users. A lock count copied along with the
        // descriptor would leave the new array impossible to free, as nobody holds a lock to give
        // back.
        EXPECT_EQ(V_ARRAY(pvar)->cLocks, 0U);
        EXPECT_TRUE(SameArray(V_ARRAY(pvar), psaSource));
    }
    EXPECT_EQ(psaSource->cLocks, 1U);
    // The source is cleared when the test ends, which the layer refuses while the lock stands.
    EXPECT_EQ(SafeArrayUnlock(psaSource), S_OK);
}

// The source lies in what the destination owns: the copy must be made
// before the destination is released.
TEST(VariantCopy, ASourceInsideTheDestinationIsCopiedBeforeTheDestinationIsReleased) {
    ScopedVariant dest(MakeArrayVariant(MakeNestedVariants()));
    ScopedVariant destInd(MakeArrayVariant(MakeNestedVariants()));
    // Unlocks before returning, because a locked destination would be refused with
    // DISP_E_ARRAYISLOCKED. The element's address stays good until the destination's array is
    // released, which the copy itself does, so it may not be used afterwards.
    auto elementOf = [](const VARIANT& owner, std::size_t i) {
        void* pvData = nullptr;
        SafeArrayAccessData(V_ARRAY(&owner), &pvData);
        SafeArrayUnaccessData(V_ARRAY(&owner));
        return &static_cast<VARIANT*>(pvData)[i];
    };
    VARIANT ref{};
    V_VT(&ref) = VT_BYREF | VT_VARIANT;
    // Element 4 is the array holding the one variant "deep", so here a whole array has to be
    // copied out of the array about to be freed.
    V_VARIANTREF(&ref) = elementOf(*destInd, 4);
    ScopedVariant expected(MakeArrayVariant(MakeVariantVector({MakeStringVariant(u"deep")})));
    const auto before = Live();
    ASSERT_EQ(VariantCopy(dest.get(), elementOf(*dest, 0)), S_OK);
    EXPECT_EQ(V_VT(dest.get()), VT_BSTR);
    EXPECT_EQ(TextOf(V_BSTR(dest.get())), u"Name");
    ASSERT_EQ(VariantCopyInd(destInd.get(), &ref), S_OK);
    EXPECT_TRUE(SameVariant(*destInd, *expected));
    // Each gave up 4 strings and 4 arrays; one kept a string, the other a string in an array.
    EXPECT_EQ(Live(), With(before, {3 + 3, 4 + 3}, -1));
}

struct BadReference {
    const char* name;
    // Fills in the source, with spare variants it may point at.
    void (*make)(VARIANT* pvarSource, VARIANT* pvarSpare);
};

class BadReferences : public ::testing::TestWithParam<BadReference> {};

TEST_P(BadReferences, AreInvalidForCopyIndAndChangeNothing) {
    // Two spares are enough for the longest chain. None of the cases stores a string or an array
    // in them, so they need no clearing.
    VARIANT rgvarSpare[2] = {};
    VARIANT source{};
    GetParam().make(&source, rgvarSpare);
    const VARIANT sourceBits = source;
    ScopedVariant dest(MakeStringVariant(u"kept"));
    const VARIANT destBits = *dest;
    const auto before = Live();
    EXPECT_EQ(VariantCopyInd(dest.get(), &source), E_INVALIDARG);
    // The same reference dereferenced in place: the refusal must come before anything is written,
    // or the source would lose its tag or pointer.
    EXPECT_EQ(VariantCopyInd(&source, &source), E_INVALIDARG);
    EXPECT_TRUE(SameBits(*dest, destBits));
    EXPECT_TRUE(SameBits(source, sourceBits));
    EXPECT_EQ(Live(), before);
}

// The reference itself is null here. That differs from a valid reference to a null string or to a
// null array, which VariantCopyInd accepts in the RefNullString and RefArrayI4WithoutArray kinds.
void MakeNullReference(VARIANT* pvar, VARTYPE vt) {
    V_VT(pvar) = static_cast<VARTYPE>(VT_BYREF | vt);
    V_BYREF(pvar) = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadReferences,
    ::testing::Values(
        BadReference{"NullI4", [](VARIANT* pvar, VARIANT* /*spare*/) { MakeNullReference(pvar, VT_I4); }},
        BadReference{"NullDecimal", [](VARIANT* pvar, VARIANT* /*spare*/) { MakeNullReference(pvar, VT_DECIMAL); }},
        BadReference{"NullString", [](VARIANT* pvar, VARIANT* /*spare*/) { MakeNullReference(pvar, VT_BSTR); }},
        BadReference{"NullVariant", [](VARIANT* pvar, VARIANT* /*spare*/) { MakeNullReference(pvar, VT_VARIANT); }},
        BadReference{"NullArray", [](VARIANT* pvar, VARIANT* /*spare*/) { MakeNullReference(pvar, VT_ARRAY | VT_I4); }},
        BadReference{"ToAReferenceToAVariant",
                     [](VARIANT* pvar, VARIANT* spare) {
                         // The chain is source, spare[0], spare[1], and the last holds a perfectly
                         // good 3. It is refused for its two variant references in a row, not for
                         // what lies at its end.
                         spare[1] = MakeI4(3);
                         V_VT(&spare[0]) = VT_BYREF | VT_VARIANT;
                         V_VARIANTREF(&spare[0]) = &spare[1];
                         V_VT(pvar) = VT_BYREF | VT_VARIANT;
                         V_VARIANTREF(pvar) = &spare[0];
                     }},
        BadReference{"ToItself",
                     [](VARIANT* pvar, VARIANT* /*spare*/) {
                         // Code that followed variant references until it met a value would never
                         // finish on this one.
                         V_VT(pvar) = VT_BYREF | VT_VARIANT;
                         V_VARIANTREF(pvar) = pvar;
                     }},
        BadReference{"ToANullReference",
                     [](VARIANT* pvar, VARIANT* spare) {
                         // The first step is valid and the second is null, so the null check has
                         // to be made again on the variant that was reached.
                         MakeNullReference(&spare[0], VT_BSTR);
                         V_VT(pvar) = VT_BYREF | VT_VARIANT;
                         V_VARIANTREF(pvar) = &spare[0];
                     }}),
    CaseName{});

TEST(VariantCopyInd, AReferenceToAStringVariantGivesAStringOfItsOwn) {
    ScopedVariant referent(MakeStringVariant(u"Toronto, Canada"));
    VARIANT ref{};
    V_VT(&ref) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&ref) = referent.get();
    const auto before = Live();
    {
        // The block ends the copy's life, so the count after it shows that its one string was
        // freed and the referent's was not.
        ScopedVariant copy;
        ASSERT_EQ(VariantCopyInd(copy.get(), &ref), S_OK);
        EXPECT_EQ(V_VT(copy.get()), VT_BSTR);
        EXPECT_NE(V_BSTR(copy.get()), V_BSTR(referent.get()));
        EXPECT_EQ(TextOf(V_BSTR(copy.get())), u"Toronto, Canada");
        EXPECT_EQ(Live().strings, before.strings + 1);
    }
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(TextOf(V_BSTR(referent.get())), u"Toronto, Canada");
}

// ---------------------------------------------------------------------------
// Layout and constants
// ---------------------------------------------------------------------------

static_assert(sizeof(VARIANT) == 24);
static_assert(std::is_same_v<VARIANTARG, VARIANT>);
// The two-byte tag and three reserved words fill the first eight bytes, which puts the value part
// at offset 8.
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved1) == 2);
static_assert(offsetof(VARIANT, wReserved2) == 4 && offsetof(VARIANT, wReserved3) == 6);
// The decimal covers the variant from offset 0, tag included, and ends at 16 of the 24 bytes. This
// overlap is why the tests above set the tag after the value.
static_assert(offsetof(VARIANT, decVal) == 0 && sizeof(VARIANT::decVal) == sizeof(DECIMAL));
static_assert(sizeof(VARIANT::rgpvReserved) == 16, "the value part is 16 bytes, a record's two pointers");

// Every member the header names for the value lies at offset 8.
#define AT_OFFSET_8(member) static_assert(offsetof(VARIANT, member) == 8, #member " lies at offset 8")
// RefTo depends on this shared offset: it points at V_I8 whatever the referent's type, a decimal
// excepted.
AT_OFFSET_8(llVal);
AT_OFFSET_8(lVal);
AT_OFFSET_8(bVal);
AT_OFFSET_8(iVal);
AT_OFFSET_8(fltVal);
AT_OFFSET_8(dblVal);
AT_OFFSET_8(boolVal);
AT_OFFSET_8(scode);
AT_OFFSET_8(cyVal);
AT_OFFSET_8(date);
AT_OFFSET_8(bstrVal);
AT_OFFSET_8(parray);
AT_OFFSET_8(pbVal);
AT_OFFSET_8(piVal);
AT_OFFSET_8(plVal);
AT_OFFSET_8(pllVal);
AT_OFFSET_8(pfltVal);
AT_OFFSET_8(pdblVal);
AT_OFFSET_8(pboolVal);
AT_OFFSET_8(pscode);
AT_OFFSET_8(pcyVal);
AT_OFFSET_8(pdate);
AT_OFFSET_8(pbstrVal);
AT_OFFSET_8(pparray);
AT_OFFSET_8(pvarVal);
AT_OFFSET_8(byref);
AT_OFFSET_8(cVal);
AT_OFFSET_8(uiVal);
AT_OFFSET_8(ulVal);
AT_OFFSET_8(ullVal);
AT_OFFSET_8(intVal);
AT_OFFSET_8(uintVal);
AT_OFFSET_8(pdecVal);
AT_OFFSET_8(pcVal);
AT_OFFSET_8(puiVal);
AT_OFFSET_8(pulVal);
AT_OFFSET_8(pullVal);
AT_OFFSET_8(pintVal);
AT_OFFSET_8(puintVal);
AT_OFFSET_8(rgpvReserved);
#undef AT_OFFSET_8

// The base types' widths and signedness.
static_assert(sizeof(BYTE) == 1 && std::is_unsigned_v<BYTE>);
// The value members are built from these types, so a different width would change how many bytes
// of the value part a member reads or writes.
static_assert(sizeof(WORD) == 2 && std::is_unsigned_v<WORD>);
static_assert(sizeof(SHORT) == 2 && std::is_signed_v<SHORT>);
static_assert(sizeof(USHORT) == 2 && std::is_unsigned_v<USHORT>);
static_assert(sizeof(CHAR) == 1);
static_assert(sizeof(INT) == 4 && std::is_signed_v<INT>);
static_assert(sizeof(UINT) == 4 && std::is_unsigned_v<UINT>);
static_assert(sizeof(LONGLONG) == 8 && std::is_signed_v<LONGLONG>);
static_assert(sizeof(ULONGLONG) == 8 && std::is_unsigned_v<ULONGLONG>);
static_assert(std::is_same_v<FLOAT, float> && sizeof(FLOAT) == 4);
static_assert(std::is_same_v<DOUBLE, double> && sizeof(DOUBLE) == 8);
static_assert(sizeof(VARIANT_BOOL) == 2 && std::is_signed_v<VARIANT_BOOL>);
static_assert(sizeof(SCODE) == 4 && std::is_signed_v<SCODE>);
static_assert(std::is_same_v<DATE, double>);
// Lo and Hi are the two halves of int64, so writing one of them changes the whole currency value.
static_assert(sizeof(CY) == 8 && offsetof(CY, Lo) == 0 && offsetof(CY, Hi) == 4 && offsetof(CY, int64) == 0);
static_assert(sizeof(DECIMAL) == 16 && offsetof(DECIMAL, wReserved) == 0 && offsetof(DECIMAL, scale) == 2);
// scale and sign are the two bytes of signscale. Two bytes of tag, two of signscale, four of Hi32
// and eight of Lo64 add up to the 16.
static_assert(offsetof(DECIMAL, sign) == 3 && offsetof(DECIMAL, signscale) == 2 && offsetof(DECIMAL, Hi32) == 4);
// Lo32 and Mid32 overlay Lo64, so the low digits can be set either in two parts or in one.
static_assert(offsetof(DECIMAL, Lo32) == 8 && offsetof(DECIMAL, Mid32) == 12 && offsetof(DECIMAL, Lo64) == 8);
static_assert(std::is_same_v<LPOLESTR, OLECHAR*> && sizeof(LPOLESTR) == sizeof(void*));
static_assert(std::is_same_v<LPCOLESTR, const OLECHAR*>);

// The constants must have the type VARIANT_BOOL itself, not int, so that templates and overloads
// see a boolean. In 16 bits, -1 is 0xFFFF.
static_assert(std::is_same_v<decltype(VARIANT_TRUE), VARIANT_BOOL> && VARIANT_TRUE == -1);
static_assert(std::is_same_v<decltype(VARIANT_FALSE), VARIANT_BOOL> && VARIANT_FALSE == 0);

// What the ACCESSOR macro records for one accessor: the address it leads to, the address of the
// member it should name, and whether the two expressions have the same type.
struct Accessor {
    const char* name;
    const void* pvThroughAccessor;
    const void* pvMember;
    // The member stands in double parentheses, so decltype yields a reference type. Equality
    // therefore also requires that the accessor gives something assignable and not a copied value.
    bool fSameType;
};

// Each accessor names the classic interface's member: the same object, of the same type.
#define ACCESSOR(accessor, member)                                                            \
    Accessor {                                                                                \
#accessor, &accessor(pvar), &pvar->member, std::is_same_v < decltype(accessor(pvar)), \
            decltype((pvar->member))>                                                         \
    }

TEST(VariantLayout, AccessorsNameThePlatformsMembers) {
    VARIANT var{};
    // The ACCESSOR macro uses the name pvar, so it has to be in scope under exactly that name.
    VARIANT* const pvar = &var;
    const Accessor accessors[] = {
        ACCESSOR(V_VT, vt),
        ACCESSOR(V_BYREF, byref),
        ACCESSOR(V_UI1, bVal),
        ACCESSOR(V_UI1REF, pbVal),
        ACCESSOR(V_I1, cVal),
        ACCESSOR(V_I1REF, pcVal),
        ACCESSOR(V_I2, iVal),
        ACCESSOR(V_I2REF, piVal),
        ACCESSOR(V_UI2, uiVal),
        ACCESSOR(V_UI2REF, puiVal),
        ACCESSOR(V_I4, lVal),
        ACCESSOR(V_I4REF, plVal),
        ACCESSOR(V_UI4, ulVal),
        ACCESSOR(V_UI4REF, pulVal),
        ACCESSOR(V_I8, llVal),
        ACCESSOR(V_I8REF, pllVal),
        ACCESSOR(V_UI8, ullVal),
        ACCESSOR(V_UI8REF, pullVal),
        ACCESSOR(V_INT, intVal),
        ACCESSOR(V_INTREF, pintVal),
        ACCESSOR(V_UINT, uintVal),
        ACCESSOR(V_UINTREF, puintVal),
        ACCESSOR(V_R4, fltVal),
        ACCESSOR(V_R4REF, pfltVal),
        ACCESSOR(V_R8, dblVal),
        ACCESSOR(V_R8REF, pdblVal),
        ACCESSOR(V_BOOL, boolVal),
        ACCESSOR(V_BOOLREF, pboolVal),
        ACCESSOR(V_ERROR, scode),
        ACCESSOR(V_ERRORREF, pscode),
        ACCESSOR(V_CY, cyVal),
        ACCESSOR(V_CYREF, pcyVal),
        ACCESSOR(V_DATE, date),
        ACCESSOR(V_DATEREF, pdate),
        ACCESSOR(V_BSTR, bstrVal),
        ACCESSOR(V_BSTRREF, pbstrVal),
        ACCESSOR(V_ARRAY, parray),
        ACCESSOR(V_ARRAYREF, pparray),
        ACCESSOR(V_DECIMAL, decVal),
        ACCESSOR(V_DECIMALREF, pdecVal),
        ACCESSOR(V_VARIANTREF, pvarVal),
    };
    for (const Accessor& accessor : accessors) {
        // The address alone proves little, since nearly all members start at offset 8: V_I4 naming
        // ulVal would pass here. The type check below tells such members apart.
        EXPECT_EQ(accessor.pvThroughAccessor, accessor.pvMember) << accessor.name;
        EXPECT_TRUE(accessor.fSameType) << accessor.name;
    }
}
#undef ACCESSOR

TEST(VariantLayout, TheTagAndTheValueAreWrittenApart) {
    VARIANT var{};
    V_DECIMAL(&var).Lo64 = 0x0123456789ABCDEFULL;
    V_DECIMAL(&var).Hi32 = 0xFEDCBA98U;
    // Set after the digits, and the checks that follow show that writing the tag leaves them
    // alone.
    V_VT(&var) = VT_DECIMAL;
    EXPECT_EQ(V_DECIMAL(&var).wReserved, VT_DECIMAL) << "the decimal's first field is the tag";
    EXPECT_EQ(V_DECIMAL(&var).Lo64, 0x0123456789ABCDEFULL);
    EXPECT_EQ(V_DECIMAL(&var).Hi32, 0xFEDCBA98U);
    // Overwrites four bytes of the value part and not the tag, so the variant still says
    // VT_DECIMAL. As an unsigned number -2 is 0xFFFFFFFE in 32 bits, and its lower half reads
    // 0xFFFE.
    V_I4(&var) = -2;
    EXPECT_EQ(V_VT(&var), VT_DECIMAL);
    EXPECT_EQ(V_UI4(&var), 0xFFFFFFFEU);
    EXPECT_EQ(V_UI2(&var), 0xFFFEU);
    V_BOOL(&var) = VARIANT_TRUE;
    EXPECT_EQ(V_UI2(&var), 0xFFFFU) << "VARIANT_TRUE is every bit set";
}

// Each modifier is tested alone, both together and neither, so an accessor that compared the whole
// tag instead of testing its own bit would fail on the combined case.
TEST(VariantLayout, IsArrayAndIsByrefReadTheModifiers) {
    struct Modifiers {
        VARTYPE vt;
        bool fArray;
        bool fByref;
    };
    const Modifiers cases[] = {{VT_I4, false, false},
                               {VT_ARRAY | VT_I4, true, false},
                               {VT_BYREF | VT_I4, false, true},
                               {VT_BYREF | VT_ARRAY | VT_BSTR, true, true},
                               {VT_EMPTY, false, false}};
    for (const Modifiers& c : cases) {
        VARIANT var{};
        // The value part stays zero, which does no harm: both accessors look at the tag and never
        // follow the pointer.
        V_VT(&var) = c.vt;
        EXPECT_EQ(V_ISARRAY(&var), c.fArray) << c.vt;
        EXPECT_EQ(V_ISBYREF(&var), c.fByref) << c.vt;
    }
}

}  // namespace
