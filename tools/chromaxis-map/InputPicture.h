#pragma once

#include "analysis/ExactCounts.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"

#include <iosfwd>
#include <string>

// An input's exact map counts and what its header said.
struct TInputCounts {
    PictureInfo info;
    TExactCounts counts;
};

// Counts INPUT ("-": standard input) into a map of channels x and y through
// the one reader of pictures, within the budget. A BMP picture whose pixel
// data are cut short, or an empty input, is refused with EMapTool; when
// lenient it is counted as the window counts it (missing pixels black) and
// a warning goes to `warnings`. Standard input that goes on with a further
// picture is refused.
TInputCounts CountInput(const std::string& input, int x, int y, const PixelBudget& budget, bool lenient,
                        std::ostream& warnings);

// Writes INPUT as a 24-bit picture to OUTPUT (PNG when its name says so),
// refusing damage by the same rules: the bytes Load then Save would give. A
// BMP file going to a BMP file that is replaced whole is written a few rows
// at a time; anything else is read whole first.
void ConvertInput(const std::string& input, const std::string& output, const PixelBudget& budget, bool lenient,
                  std::ostream& warnings);
