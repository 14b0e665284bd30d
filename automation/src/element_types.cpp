/*
 * Maps a VARTYPE to its storage size and array feature flags through stateless switches; the
 * element size defers to the value size for all but VT_VARIANT.
 */
#include "element_types.h"

namespace automation::detail {

std::size_t ValueTypeSize(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_BSTR:
            return sizeof(BSTR);
        // The whole vt is matched, so a modifier bit lands here too: VT_BYREF | VT_I4 gives 0, not
        // 4.
        default:
            return 0;
    }
}

std::size_t ElementTypeSize(VARTYPE vt) noexcept { return vt == VT_VARIANT ? sizeof(VARIANT) : ValueTypeSize(vt); }

USHORT FeaturesOfElementType(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        // Types that ElementTypeSize gives 0 for get this flag too, so the result doesn't show
        // whether vt is supported.
        default:
            return FADF_HAVEVARTYPE;
    }
}

}  // namespace automation::detail
