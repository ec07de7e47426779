#pragma once

#include "analysis/CellSelection.h"
#include "analysis/ExactCounts.h"
#include "analysis/Plane.h"
#include "core/ByteSource.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"
#include "core/TBitmap.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

// An input's exact map counts and what its header said.
struct TInputCounts {
    PictureInfo info;
    TExactCounts counts;
    bool countsFile = false;  // counts read back from a file, no picture
    std::uint64_t skipped = 0;  // transparent pixels left out (--alpha skip)
};

// Counts INPUT ("-": standard input) into a map of the planes through
// the one reader of pictures, within the budget. A counts file (CSV or
// NumPy, told by content) is added as it is. A BMP picture whose pixel data
// are cut short, or an empty input, is refused with EMapTool; when lenient
// it is counted as the window counts it (missing pixels black) and a warning
// goes to `warnings`. Standard input that goes on with a further picture is
// refused, unless `eachPicture` is given: it is then called with the counts
// of every picture the stream holds, one after another, and the result holds
// the last.
// With skipTransparent, pixels whose alpha is 0 are left out and counted in
// `skipped`. The readers' failures leave as they are, for the tool's
// formatter to say as the input's.
TInputCounts CountInput(const std::string& input, const MapPlanes& planes, const PixelBudget& budget, bool lenient,
                        std::ostream& warnings, const std::function<void(TInputCounts&)>& eachPicture = {},
                        bool skipTransparent = false);
// The same over bytes already at hand (the Python module's encoded bytes):
// `shown` names them in messages, and a source that is not a stream holds
// one picture, whatever follows it.
TInputCounts CountInput(std::unique_ptr<ByteSource> source, const std::string& shown, const MapPlanes& planes,
                        const PixelBudget& budget, bool lenient, std::ostream& warnings,
                        const std::function<void(TInputCounts&)>& eachPicture = {}, bool skipTransparent = false);
// The same into `read`, whose counts are empty and of the map's planes, and
// which the caller keeps however the count ends: a job's table, reused
// input after input. A stream's pictures take turns in read.counts.
void CountInput(const std::string& input, TInputCounts& read, const PixelBudget& budget, bool lenient,
                std::ostream& warnings, const std::function<void(TInputCounts&)>& eachPicture = {},
                bool skipTransparent = false);

// INPUT's whole picture as the window loads it (shown as its orientation
// asks), refusing damage by the same rules as CountInput; `info` gets what
// its header said.
TBitmap ReadWholeInput(const std::string& input, const PixelBudget& budget, bool lenient, std::ostream& warnings,
                       PictureInfo& info);
// The same of a source already open, named `shown` in what it says.
TBitmap ReadWholeInput(std::unique_ptr<ByteSource> source, const std::string& shown, const PixelBudget& budget,
                       bool lenient, std::ostream& warnings, PictureInfo& info);

// The cells a converted picture keeps lit (--mask-cells), in the map's planes.
struct TCellMask {
    MapPlanes planes;
    CellSelection cells;
};

// Writes INPUT as a 24-bit picture to OUTPUT (PNG when its name says so),
// refusing damage by the same rules: the bytes Load then Save would give. A
// BMP file going to a BMP file that is replaced whole is written a few rows
// at a time; anything else is read whole first. Warnings and the failure,
// said once as the input's or the output's, go to `err`; whether it was done.
// With a mask, every pixel outside its cells is dimmed (DimOutsideCells),
// the picture always read whole, and the pixels inside are said on `err`.
bool ConvertInput(const std::string& input, const std::string& output, const PixelBudget& budget, bool lenient,
                  std::ostream& err, const TCellMask* mask = nullptr);
