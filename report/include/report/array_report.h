// SPDX-License-Identifier: MIT
// The array report: a description of a two-column Automation array of
// key/value strings.
#pragma once

#include <iosfwd>

#include "automation/automation.h"

// Writes to standard output the number of dimensions of psa, the element
// count of each dimension, and for every index j of dimension 1 the line
// "j.) key: value" from cells [j, 0] and [j, 1]. Every line ends with "\n"
// and is flushed as soon as it is written. The array is only read.
//
// An array that is not a two-column table of strings is still reported:
//  - null: "SafeArray psa is null; no rows listed." after the count line;
//  - not two dimensions: "SafeArray psa is not two-dimensional; no rows
//    listed." after the dimension lines;
//  - elements that are not variants: "SafeArray psa does not hold
//    variants; no rows listed." after the dimension lines;
//  - dimension 2 not covering 0 and 1: "Dimension 2 of SafeArray psa does
//    not cover indices 0 and 1; no rows listed.";
//  - a cell that holds no string: "j.) cell [j, c] holds no string" in
//    place of row j; a cell that cannot be fetched: "j.) cell [j, c] cannot
//    be fetched: Automation error 0x8007000E", naming the status;
//  - a null string counts as the empty string.
// A string that cannot be converted to narrow text raises _com_error with
// that row's line unwritten.
void PrintSafeArray(SAFEARRAY* psa);

// The same report, written to os.
void PrintSafeArray(SAFEARRAY* psa, std::ostream& os);
