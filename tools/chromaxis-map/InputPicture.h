#pragma once

#include "core/TBitmap.h"

#include <iosfwd>
#include <string>

// Reads INPUT ("-": standard input) as a 24-bit picture. A picture whose
// pixel data are cut short, or an empty file, is refused with EMapTool;
// when lenient it is taken as the window takes it (missing pixels black)
// and a warning goes to `warnings`.
TBitmap ReadInputPicture(const std::string& input, bool lenient, std::ostream& warnings);
