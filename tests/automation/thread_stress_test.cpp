// SPDX-License-Identifier: MIT
// Eight threads using the layer at once, each on objects of its own: arrays
// of strings and of variants created, filled, read, copied, resized and
// destroyed, variants copied, texts converted both ways, holders assigned
// and copied, the per-thread last error set and read; and strings handed
// from one thread to the next to be freed there. Every value is checked.
// Built with ThreadSanitizer (the tsan leg) it shows the layer and its
// string cache free of data races.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "layer_fixtures.h"

namespace {

using testsupport::BstrPtr;
using testsupport::SafeArrayPtr;

constexpr std::size_t kThreads = 8;
constexpr std::size_t kRounds = 500;
constexpr LONG kRows = 12;

// A text for each thread, round and cell: never the same twice, so a string
// that reached the wrong array or thread shows. Mixed lengths and some
// characters beyond ASCII, including one outside the basic plane.
std::string NarrowText(std::size_t thread, std::size_t round, LONG cell) {
    std::string text = "t" + std::to_string(thread) + " r" + std::to_string(round) + " c" + std::to_string(cell);
    text.append(static_cast<std::size_t>(cell) % 7 * 3, 'x');
    if (cell % 3 == 0) {
        text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € and an emoji
    }
    return text;
}

std::u16string Widen(const std::string& narrow) {
    const int cch = MultiByteToWideChar(CP_UTF8, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(cch), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), cch);
    return wide;
}

std::string Narrow(const std::u16string& wide) {
    const int cb =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), cb, nullptr, nullptr);
    return narrow;
}

std::u16string TextOf(BSTR bstr) { return {bstr, SysStringLen(bstr)}; }

// Counts what a thread found wrong, and keeps the first description.
class Findings {
public:
    void Check(bool fHolds, const std::string& what) {
        if (!fHolds && m_cWrong++ == 0) {
            m_first = what;
        }
    }
    std::size_t Count() const { return m_cWrong; }
    const std::string& First() const { return m_first; }

private:
    std::size_t m_cWrong = 0;
    std::string m_first;
};

// Strings passed from each thread to the next, which frees them.
class Handoff {
public:
    void Give(std::size_t to, BSTR bstr, std::u16string text) {
        const std::lock_guard lock(m_mutex);
        m_boxes[to].push_back({bstr, std::move(text)});
    }
    std::vector<std::pair<BSTR, std::u16string>> TakeAll(std::size_t mine) {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_boxes[mine], {});
    }

private:
    std::mutex m_mutex;
    std::array<std::vector<std::pair<BSTR, std::u16string>>, kThreads> m_boxes;
};

void FreeReceived(std::size_t thread, Handoff& handoff, Findings& findings) {
    for (auto& [bstr, text] : handoff.TakeAll(thread)) {
        findings.Check(TextOf(bstr) == text, "a string handed over changed");
        SysFreeString(bstr);
    }
}

void StringArrayRound(std::size_t thread, std::size_t round, Findings& findings) {
    const SAFEARRAYBOUND bound{static_cast<ULONG>(kRows), 0};
    SafeArrayPtr psa(SafeArrayCreate(VT_BSTR, 1, &bound));
    findings.Check(psa != nullptr, "SafeArrayCreate(VT_BSTR)");
    if (!psa) {
        return;
    }
    for (LONG i = 0; i < kRows; ++i) {
        const BstrPtr bstr = testsupport::MakeBstr(Widen(NarrowText(thread, round, i)));
        findings.Check(SafeArrayPutElement(psa.get(), &i, bstr.get()) == S_OK, "Put into a string array");
    }
    SAFEARRAY* psaCopyRaw = nullptr;
    findings.Check(SafeArrayCopy(psa.get(), &psaCopyRaw) == S_OK, "SafeArrayCopy of a string array");
    SafeArrayPtr psaCopy(psaCopyRaw);
    psa.reset();  // the copy must stand on its own
    SAFEARRAYBOUND smaller{static_cast<ULONG>(kRows / 2), 0};
    findings.Check(SafeArrayRedim(psaCopy.get(), &smaller) == S_OK, "SafeArrayRedim of a string array");
    for (LONG i = 0; i < kRows / 2; ++i) {
        BSTR bstr = nullptr;
        findings.Check(SafeArrayGetElement(psaCopy.get(), &i, &bstr) == S_OK, "Get from a string array");
        const BstrPtr owned(bstr);
        findings.Check(TextOf(bstr) == Widen(NarrowText(thread, round, i)), "a string array's copy");
    }
}

void VariantArrayRound(std::size_t thread, std::size_t round, Findings& findings) {
    SafeArrayPtr psa = testsupport::MakeVariantArray({{static_cast<ULONG>(kRows), 0}, {2, 0}});
    findings.Check(psa != nullptr, "SafeArrayCreate(VT_VARIANT)");
    if (!psa) {
        return;
    }
    for (LONG r = 0; r < kRows; ++r) {
        findings.Check(testsupport::PutString(psa.get(), {r, 0}, Widen(NarrowText(thread, round, r))) == S_OK,
                       "Put a string into a variant array");
        const VARIANT number = testsupport::MakeI4(static_cast<LONG>(thread * 100000 + round * 100) + r);
        findings.Check(testsupport::PutVariant(psa.get(), {r, 1}, number) == S_OK, "Put a number");
    }
    SAFEARRAY* psaCopyRaw = nullptr;
    findings.Check(SafeArrayCopy(psa.get(), &psaCopyRaw) == S_OK, "SafeArrayCopy of a variant array");
    SafeArrayPtr psaCopy(psaCopyRaw);
    for (LONG r = 0; r < kRows; ++r) {
        const LONG rgIndices[2] = {r, 0};
        VARIANT fetched;
        VariantInit(&fetched);
        findings.Check(SafeArrayGetElement(psaCopy.get(), rgIndices, &fetched) == S_OK, "Get a variant");
        VARIANT copy;
        VariantInit(&copy);
        findings.Check(VariantCopy(&copy, &fetched) == S_OK, "VariantCopy");
        findings.Check(copy.vt == VT_BSTR && copy.bstrVal != fetched.bstrVal, "VariantCopy makes its own string");
        VariantClear(&fetched);
        findings.Check(TextOf(copy.bstrVal) == Widen(NarrowText(thread, round, r)), "a variant's string");
        VariantClear(&copy);
        const LONG rgNumber[2] = {r, 1};
        VARIANT number;
        VariantInit(&number);
        SafeArrayGetElement(psaCopy.get(), rgNumber, &number);
        findings.Check(number.vt == VT_I4 && number.lVal == static_cast<LONG>(thread * 100000 + round * 100) + r,
                       "a variant's number");
    }
}

void ConversionAndHolderRound(std::size_t thread, std::size_t round, Handoff& handoff, Findings& findings) {
    const std::string narrow = NarrowText(thread, round, 3);
    findings.Check(Narrow(Widen(narrow)) == narrow, "UTF-8 to UTF-16 and back");
    BstrHolder holder;
    holder = narrow.c_str();
    const BstrHolder copy(holder);
    holder = NarrowText(thread, round, 4).c_str();
    findings.Check(std::string(copy.GetNarrow()) == narrow, "a copied holder keeps its text");
    findings.Check(std::string(holder.GetNarrow()) == NarrowText(thread, round, 4), "a reassigned holder");
    // The last error is the thread's own: set here, read back after other
    // threads have set theirs.
    SetLastError(static_cast<DWORD>(thread * 1000 + round));
    std::this_thread::yield();
    findings.Check(GetLastError() == static_cast<DWORD>(thread * 1000 + round), "GetLastError is per thread");
    std::u16string wide = Widen(narrow);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    handoff.Give((thread + 1) % kThreads, bstr, std::move(wide));
}

TEST(ThreadStress, EightThreadsEachOnTheirOwnObjectsGetEveryValueRight) {
    const automation::testing::LiveCounts before = automation::testing::Live();
    Handoff handoff;
    std::array<Findings, kThreads> findings;
    std::atomic<std::size_t> cReady{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, so that they overlap.
            cReady.fetch_add(1);
            while (cReady.load() < kThreads) {
                std::this_thread::yield();
            }
            for (std::size_t round = 0; round < kRounds; ++round) {
                StringArrayRound(t, round, findings[t]);
                VariantArrayRound(t, round, findings[t]);
                ConversionAndHolderRound(t, round, handoff, findings[t]);
                FreeReceived(t, handoff, findings[t]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // What was handed over after its receiver had finished.
    for (std::size_t t = 0; t < kThreads; ++t) {
        FreeReceived(t, handoff, findings[t]);
    }
    for (std::size_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(findings[t].Count(), 0U) << "thread " << t << ", first: " << findings[t].First();
    }
    // The instruments count exactly across threads: all that was made is freed.
    EXPECT_EQ(automation::testing::Live(), before);
}

}  // namespace
