// A program with one fault on a freed short string, which the string cache
// holds when it is in use: a memory tool must report it as it would without
// the cache.
//   cached_string_faults use-after-free   reads a unit of the freed string
//   cached_string_faults double-free      frees the string a second time
//   cached_string_faults overflow         writes a unit just past the NUL of
//                                         a new string, within the block of
//                                         its size class, then frees it
//   cached_string_faults none             frees it once, as it should
// Once the string is freed it writes "cached blocks: N" to standard error:
// 1 when the string went into the cache, 0 when the cache is off or stepped
// aside.
#include <cstdio>
#include <cstring>

#include "automation/oleauto.h"
#include "automation/testing.h"

namespace {

int Usage() {
    std::fputs("usage: cached_string_faults use-after-free|double-free|overflow|none\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Usage();
    }
    const bool fUseAfterFree = std::strcmp(argv[1], "use-after-free") == 0;
    const bool fDoubleFree = std::strcmp(argv[1], "double-free") == 0;
    const bool fOverflow = std::strcmp(argv[1], "overflow") == 0;
    if (!fUseAfterFree && !fDoubleFree && !fOverflow && std::strcmp(argv[1], "none") != 0) {
        return Usage();
    }
    BSTR bstr = SysAllocString(u"Occupational Therapi");
    if (bstr == nullptr) {
        return 3;
    }
    if (fOverflow) {
        // 20 units take 46 of the 48 bytes of their class's block.
        volatile OLECHAR* pch = bstr;
        pch[21] = u'!';
    }
    SysFreeString(bstr);
    std::fprintf(stderr, "cached blocks: %lld\n",
                 static_cast<long long>(automation::testing::CachedStringsOfThisThread().blocks));
    std::fflush(stderr);
    if (fUseAfterFree) {
        // The read must happen: its value decides the exit status.
        const volatile OLECHAR* pch = bstr;
        return pch[3] == u'u' ? 10 : 11;
    }
    if (fDoubleFree) {
        SysFreeString(bstr);
    }
    return 0;
}
