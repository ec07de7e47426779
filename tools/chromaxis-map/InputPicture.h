#pragma once

#include "analysis/ExactCounts.h"
#include "core/TBitmap.h"

#include <iosfwd>
#include <string>

// An input's exact map counts and what its header said.
struct TInputCounts {
    std::string format;  // "bmp", "png" or "jpeg"
    int width = 0;
    int height = 0;
    TExactCounts counts;
};

// Counts INPUT ("-": standard input), told apart by its content: BMP is
// counted as it streams from a file (standard input is taken into memory
// first, as the BMP reader reads where the header points), PNG and JPEG a
// few rows at a time; the picture is never held. x and y are the map's
// channels. A BMP picture whose pixel data are cut short, or an empty
// input, is refused with EMapTool; when lenient it is counted as the window
// counts it (missing pixels black) and a warning goes to `warnings`.
TInputCounts CountInput(const std::string& input, int x, int y, bool lenient, std::ostream& warnings);

// Writes INPUT as a 24-bit picture to OUTPUT (PNG when its name says so),
// refusing damage by the same rules: the bytes Load then Save would give. A
// BMP file going to a BMP file that is replaced whole is written a few rows
// at a time; anything else is read whole first.
void ConvertInput(const std::string& input, const std::string& output, bool lenient, std::ostream& warnings);
