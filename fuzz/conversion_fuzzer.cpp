// SPDX-License-Identifier: MIT
// For any bytes, on every conversion path the processor has (portable, SSE2,
// AVX2, AVX-512): the layer's conversions agree with the C library's iconv
// (strict, an implementation that is not ours) on whether the text is valid
// and on the result, so every path agrees with every other; a failed call, and a
// buffer one unit too small, leave the output as it was; valid text comes
// back unchanged; and BstrHolder agrees with the flat interface.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "fuzz_input.h"

namespace {

using fuzzing::Require;

// An iconv descriptor, closed at exit so that a leak check of a replay run
// finds nothing left in use.
class IconvConverter {
public:
    IconvConverter(const char* pszTo, const char* pszFrom) : m_cd(iconv_open(pszTo, pszFrom)) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
        Require(m_cd != reinterpret_cast<iconv_t>(-1));
    }
    ~IconvConverter() { iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    IconvConverter(IconvConverter&&) = delete;
    IconvConverter& operator=(IconvConverter&&) = delete;

    // The converted bytes; nothing if iconv finds the input invalid or incomplete.
    std::optional<std::string> Convert(const std::string& input) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string inputCopy(input);
        std::string output(input.size() * 2 + 16, '\0');
        char* pIn = inputCopy.data();
        std::size_t cbIn = inputCopy.size();
        char* pOut = output.data();
        std::size_t cbOut = output.size();
        if (iconv(m_cd, &pIn, &cbIn, &pOut, &cbOut) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        output.resize(output.size() - cbOut);
        return output;
    }

private:
    iconv_t m_cd;
};

std::optional<std::string> IconvUtf8ToUtf16(const std::string& input) {
    static IconvConverter s_converter("UTF-16LE", "UTF-8");
    return s_converter.Convert(input);
}

std::optional<std::string> IconvUtf16ToUtf8(const std::string& input) {
    static IconvConverter s_converter("UTF-8", "UTF-16LE");
    return s_converter.Convert(input);
}

std::u16string UnitsOf(const std::string& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

constexpr char16_t kWideSentinel = u'#';
constexpr char kSentinel = '#';

// Converts with a size query, then into a buffer one unit too small and
// into one of the worst case (both must stay untouched where the call
// fails), then into one of the exact size.
std::optional<std::u16string> LayerToWide(const char* pch, int cb) {
    const int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pch, cb, nullptr, 0);
    if (cch == 0) {
        Require(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
        std::u16string roomy(static_cast<std::size_t>(cb) + 1, kWideSentinel);
        Require(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pch, cb, roomy.data(),
                                    static_cast<int>(roomy.size())) == 0);
        Require(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
        Require(roomy.find_first_not_of(kWideSentinel) == std::u16string::npos);
        return std::nullopt;
    }
    std::u16string small(static_cast<std::size_t>(cch - 1), kWideSentinel);
    if (!small.empty()) {
        Require(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pch, cb, small.data(), cch - 1) == 0);
        Require(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        Require(small.find_first_not_of(kWideSentinel) == std::u16string::npos);
    }
    std::u16string wide(static_cast<std::size_t>(cch), u'\0');
    Require(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pch, cb, wide.data(), cch) == cch);
    return wide;
}

std::optional<std::string> LayerToNarrow(const char16_t* pwch, int cch) {
    const int cb = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, pwch, cch, nullptr, 0, nullptr, nullptr);
    if (cb == 0) {
        Require(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
        std::string roomy(3 * static_cast<std::size_t>(cch) + 1, kSentinel);
        Require(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, pwch, cch, roomy.data(),
                                    static_cast<int>(roomy.size()), nullptr, nullptr) == 0);
        Require(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
        Require(roomy.find_first_not_of(kSentinel) == std::string::npos);
        return std::nullopt;
    }
    std::string small(static_cast<std::size_t>(cb - 1), kSentinel);
    if (!small.empty()) {
        Require(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, pwch, cch, small.data(), cb - 1, nullptr, nullptr) ==
                0);
        Require(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        Require(small.find_first_not_of(kSentinel) == std::string::npos);
    }
    std::string narrow(static_cast<std::size_t>(cb), '\0');
    Require(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, pwch, cch, narrow.data(), cb, nullptr, nullptr) == cb);
    return narrow;
}

void CheckNarrowInput(const std::string& bytes) {
    const std::optional<std::string> reference = IconvUtf8ToUtf16(bytes);
    const std::optional<std::u16string> wide = LayerToWide(bytes.data(), static_cast<int>(bytes.size()));
    Require(wide.has_value() == reference.has_value());
    if (wide) {
        Require(*wide == UnitsOf(*reference));
        Require(LayerToNarrow(wide->data(), static_cast<int>(wide->size())) == bytes);
    }
}

void CheckWideInput(const std::string& bytes) {
    const std::u16string units = UnitsOf(bytes);
    if (units.empty()) {
        return;
    }
    const std::optional<std::string> reference = IconvUtf16ToUtf8(bytes.substr(0, units.size() * 2));
    const std::optional<std::string> narrow = LayerToNarrow(units.data(), static_cast<int>(units.size()));
    Require(narrow.has_value() == reference.has_value());
    if (narrow) {
        Require(*narrow == *reference);
        Require(LayerToWide(narrow->data(), static_cast<int>(narrow->size())) == units);
    }
}

// The holder takes NUL-terminated text, so it sees the input up to its first NUL.
void CheckHolder(const std::string& bytes) {
    const auto before = automation::testing::Live();
    {
        const std::string text = bytes.substr(0, bytes.find('\0'));
        BstrHolder holder;
        HRESULT hr = S_OK;
        try {
            holder = text.c_str();
        } catch (const _com_error& e) {
            hr = e.Error();
        }
        const std::optional<std::u16string> wide =
            text.empty() ? std::optional<std::u16string>(u"") : LayerToWide(text.data(), static_cast<int>(text.size()));
        Require(wide.has_value() == (hr == S_OK));
        if (wide) {
            Require(std::u16string(holder.GetBSTR(), holder.Length()) == *wide);
            Require(text == holder.GetNarrow());
            BstrHolder copy(holder);
            copy = copy.GetBSTR();
            Require(std::string(copy.GetNarrow()) == text);
        } else {
            Require(hr == HRESULT_NO_UNICODE_TRANSLATION && holder.GetBSTR() == nullptr);
        }
    }
    Require(automation::testing::Live() == before);
}

// The paths this processor has, found once.
const std::vector<AUTOMATION_CONVERSION_PATH>& Paths() {
    static const std::vector<AUTOMATION_CONVERSION_PATH> s_paths = [] {
        std::vector<AUTOMATION_CONVERSION_PATH> paths;
        for (const AUTOMATION_CONVERSION_PATH path : {AUTOMATION_CONVERSION_PORTABLE, AUTOMATION_CONVERSION_SSE2,
                                                      AUTOMATION_CONVERSION_AVX2, AUTOMATION_CONVERSION_AVX512}) {
            if (AutomationHasConversionPath(path) != FALSE) {
                paths.push_back(path);
            }
        }
        return paths;
    }();
    return s_paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1U << 20)) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const AUTOMATION_CONVERSION_PATH path : Paths()) {
        Require(AutomationUseConversionPath(path) == S_OK);
        CheckNarrowInput(bytes);
        CheckWideInput(bytes);
        CheckHolder(bytes);
    }
    Require(AutomationUseConversionPath(AutomationBestConversionPath()) == S_OK);
    return 0;
}
