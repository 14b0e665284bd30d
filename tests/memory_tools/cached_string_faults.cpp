// SPDX-License-Identifier: MIT
// A program with one fault on a freed short string, of the size the string
// cache holds when it is in use: a memory tool must report it as it would
// without the cache.
//   cached_string_faults use-after-free          reads a unit of the freed string
//   cached_string_faults double-free             frees the string a second time
//   cached_string_faults overflow                writes a unit just past the NUL
//                                                of a new string, within the
//                                                block of its size class, then
//                                                frees it
//   cached_string_faults read-after-reuse        the read, a write and the
//   cached_string_faults write-after-reuse       second free once a new string
//   cached_string_faults free-after-reuse        of the same size is made: the
//                                                cache would have given it the
//                                                freed string's block
//   cached_string_faults none                    frees it once, as it should
// Once the string is freed it writes "cached blocks: N" to standard error:
// 1 when the string went into the cache, 0 when the cache is off or stepped
// aside.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "automation/automation.h"

namespace {

constexpr const OLECHAR* kText = u"Occupational Therapi";  // 20 units: 46 of the 48 bytes of their class's block

constexpr std::string_view kFaults[] = {"use-after-free",    "double-free",      "overflow", "read-after-reuse",
                                        "write-after-reuse", "free-after-reuse", "none"};

int Usage() {
    std::fputs("usage: cached_string_faults FAULT, one of:", stderr);
    for (const std::string_view fault : kFaults) {
        std::fprintf(stderr, " %.*s", static_cast<int>(fault.size()), fault.data());
    }
    std::fputs("\n", stderr);
    return 2;
}

// Reads unit 3 of a freed string: its value decides the exit status, so
// the read must happen.
int ReadFreed(BSTR bstr) {
    const volatile OLECHAR* pch = bstr;
    return pch[3] == u'u' ? 10 : 11;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Usage();
    }
    const std::string_view fault = argv[1];
    if (std::find(std::begin(kFaults), std::end(kFaults), fault) == std::end(kFaults)) {
        return Usage();
    }
    constexpr std::string_view kAfterReuse = "-after-reuse";
    const bool fReuse = fault.ends_with(kAfterReuse);
    const std::string_view action = fReuse ? fault.substr(0, fault.size() - kAfterReuse.size()) : fault;
    BSTR bstr = SysAllocString(kText);
    if (bstr == nullptr) {
        return 3;
    }
    if (action == "overflow") {
        volatile OLECHAR* pch = bstr;
        pch[21] = u'!';
    }
    SysFreeString(bstr);
    LONGLONG cCached = 0;
    AutomationStringCacheHoldings(&cCached, nullptr);
    std::fprintf(stderr, "cached blocks: %lld\n", static_cast<long long>(cCached));
    std::fflush(stderr);
    BSTR bstrNext = fReuse ? SysAllocString(kText) : nullptr;
    int status = 0;
    if (action == "use-after-free" || action == "read") {
        status = ReadFreed(bstr);
    } else if (action == "write") {
        volatile OLECHAR* pch = bstr;
        pch[3] = u'!';
        status = bstrNext != nullptr && bstrNext[3] == u'!' ? 12 : 13;  // 12: the new string was changed
    } else if (action == "double-free" || action == "free") {
        SysFreeString(bstr);
    }
    SysFreeString(bstrNext);
    return status;
}
