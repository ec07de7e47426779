#pragma once

#include "analysis/Channel.h"
#include "analysis/CellSelection.h"
#include "analysis/CountScale.h"
#include "analysis/PictureRegion.h"
#include "analysis/Plane.h"
#include "core/PixelBudget.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for. "-" as an input is standard input, as an
// output (the map's, the converted picture's, or --counts) standard output.
enum class MapToolMode { Map, Batch, Sum, Convert, Help, Version };

struct MapToolOptions {
    MapToolMode mode = MapToolMode::Map;
    Plane x = Plane::Blue;   // the map's columns
    Plane y = Plane::Green;  // its rows
    Channel z = Channel::Red;  // the channel that holds the counts
    ColourMatrix matrix = ColourMatrix::Bt601;
    std::string countsPath;               // empty: no counts; in a batch, a folder
    std::string outDir;
    std::vector<std::string> inputs;
    std::string output;  // Map and Convert
    bool lenient = false;
    CountScale scale = CountScale::Clip;
    bool stats = false;  // one JSON object per input on standard output
    std::uint64_t maxPixels = kDefaultMaxPixels;  // 0: no limit
    std::uint64_t maxMemory = kDefaultMaxMemory;  // bytes; 0: no limit
    std::string sumPath;  // Sum: the map of all the inputs together
    int jobs = 1;         // inputs read at once (Batch and Sum)
    bool skipTransparent = false;  // --alpha skip: pixels of alpha 0 are left out
    bool graticule = false;        // landmarks on cb/cr and hue/saturation maps
    std::optional<PictureRegion> region;     // Map: only these pixels of the picture as shown are counted
    std::optional<CellSelection> maskCells;  // Convert: pixels of other cells of x, y are dimmed
};

inline constexpr const char* kStandardStream = "-";

extern const char* const kMapToolUsage;

// The planes of the map's columns and rows.
inline MapPlanes PlanesOf(const MapToolOptions& options)
{
    return {options.x, options.y, options.matrix};
}

// Throws EMapToolUsage with one line saying what is wrong.
MapToolOptions ParseMapToolOptions(const std::vector<std::string>& args);
