/* SPDX-License-Identifier: MIT */
/** @file
 * The flat Automation interface: safe arrays, variants, Automation strings,
 * text conversion through the ANSI code page, and the kernel's Sleep.
 *
 * This system has no Automation libraries, so this layer provides them with
 * the classic interface's names, widths and parameter order. Code written
 * against it reads like code written against the classic interface. The
 * header is plain C (C11 or later) and C++ (C++17 or later); every
 * function has C linkage, so C programs and dlsym reach it by its plain
 * name.
 *
 * It includes, in this order, the headers that declare it by subject, each
 * of which may also be included alone: types.h (base types and statuses),
 * variants.h, decimals.h (decimal and currency arithmetic), bstr.h
 * (Automation strings), safe_arrays.h, coercion.h (with the typed
 * conversions and dates), text.h (text conversion) and layer.h (Sleep and
 * the layer's own controls).
 *
 * Guarantees beyond the classic interface's documentation:
 *  - A bad argument gets a status, never undefined behaviour: a null array,
 *    index vector or variant pointer gives E_INVALIDARG, an index outside its
 *    dimension or a dimension number outside 1..count gives DISP_E_BADINDEX.
 *  - An out-parameter is left untouched when the call fails.
 *  - Allocation failure is reported (null, E_OUTOFMEMORY) and leaks nothing.
 *  - The ANSI code page is UTF-8, fixed; conversion is strict, never lossy.
 */
#ifndef AUTOMATION_AUTOMATION_H
#define AUTOMATION_AUTOMATION_H

/* In the order each builds on the ones before it, as the reference reads. */
/* clang-format off */
#include "automation/types.h"
#include "automation/variants.h"
#include "automation/decimals.h"
#include "automation/bstr.h"
#include "automation/safe_arrays.h"
#include "automation/coercion.h"
#include "automation/text.h"
#include "automation/layer.h"
/* clang-format on */

#endif /**< AUTOMATION_AUTOMATION_H */
