#pragma once

#include "Channel.h"
#include "CountScale.h"
#include "MapSide.h"
#include "Plane.h"

#include "core/PackedBgr.h"
#include "core/RowSink.h"
#include "core/TBitmap.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <vector>

// Exact counts of every map cell, fed a picture a few rows at a time, so the
// picture is never held whole. Pixels of 24 and 32 bits are counted straight
// into their cells; palette indices and 16-bit values are counted by value
// and moved onto the cells through their colours at the end, which costs a
// look-up per value instead of one per pixel.
class TExactCounts {
public:
    // Pixels are counted into 32-bit cells first, half the cache of 64-bit
    // ones, and moved into the 64-bit ones whenever nearLimit (at least 1)
    // pixels have gone into them since the last move, so none can overflow.
    static constexpr std::uint32_t kNearLimit = std::numeric_limits<std::uint32_t>::max();

    // x and y are the channels of a cell's column and row.
    TExactCounts(Channel x, Channel y, std::uint32_t nearLimit = kNearLimit);
    // Any two planes: a pixel goes to the cell of its values in them. A
    // plane that is none of Plane's throws EInvalidGraphicOperation.
    explicit TExactCounts(const MapPlanes& planes, std::uint32_t nearLimit = kNearLimit);

    Plane X() const noexcept { return planes_.x; }
    Plane Y() const noexcept { return planes_.y; }
    const MapPlanes& Planes() const noexcept { return planes_; }

    // `count` pixels of blue, green, red bytes, bytesPerPixel (3 or 4) apart.
    void AddPixels(const std::uint8_t* pixels, std::size_t count, int bytesPerPixel);
    // A row of `width` palette indices of `bits` (1, 2, 4, 8) each, high bits first.
    void AddIndices(const std::uint8_t* row, std::size_t width, int bits);
    // `n` pixels of palette index `index` (0..255) at once.
    void AddIndexCount(unsigned index, std::uint64_t n);
    // A row of `width` little-endian 16-bit values.
    void AddWords(const std::uint8_t* row, std::size_t width);

    // Move the counts of values onto the cells of their colours: index i has
    // colour colours[i] (black past the span's end); 16-bit value v has
    // colours[v] (65,536 entries). Values counted later start from 0 again.
    void ProjectIndices(std::span<const TPackedBgr> colours);
    void ProjectWords(std::span<const TPackedBgr> colours);

    // `n` more pixels in the cell at column, row (counts read back from a
    // file); a cell off the map throws EInvalidGraphicOperation.
    void AddCell(int column, int row, std::uint64_t n);

    // Adds another's counts (cells and values) to these; same planes (and
    // matrix, where it counts) only.
    void Merge(const TExactCounts& other);

    // A table reused input after input: back to no counts at all (the planes
    // kept), and these counts added to `sum` (another table) and cleared, as
    // Merge then Clear would. Each costs what was counted since the last
    // clear when that was a few thousand cells, and one pass over the table
    // otherwise; MoveInto refuses as Merge does and then changes neither.
    void Clear();
    void MoveInto(TExactCounts& sum);

    // Every adding above throws ECountsOverflow (CheckedSum.h), and changes
    // nothing, when the pixels held in all would pass 2^64 - 1; so no cell,
    // value or total can wrap.

    std::uint64_t At(int column, int row) const;  // cell counts only, after projecting
    std::uint64_t Pixels() const;
    int LitCells() const;
    int SaturatedCells() const;  // cells that reached 255 or more
    std::uint64_t Largest() const;

    // The map of the picture: every byte 0 but channel z of each cell, which
    // holds its count on the scale; clip (min(count, 255)) is the window's
    // map. The map must be 24-bit and at least kMapSide on each side
    // (EInvalidGraphicOperation otherwise).
    void FillMap(TBitmap& map, Channel z, CountScale scale = CountScale::Clip) const;

    // A header naming the planes of x and y ("blue,green,count" for x blue
    // and y green, "cb@bt709,cr@bt709,count" with AxisLabel's matrix), then
    // "x,y,count" for each lit cell, row by row from the top.
    void WriteCsv(std::ostream& out) const;

private:
    static constexpr std::size_t kCells = std::size_t(kMapSide) * kMapSide;
    // Past this many cells noted, going over them one by one costs more
    // than a pass over the whole table.
    static constexpr std::size_t kNotedMost = kCells / 8;

    void Allocate() const;
    void Spill() const;
    void Settle() const;
    std::size_t CellOf(TPackedBgr colour);
    void AddToCell(std::size_t cell, std::uint64_t n);
    void NoteAll() noexcept;
    void CheckSamePlanes(const TExactCounts& into) const;
    void AddValuesTo(TExactCounts& into) const;

    MapPlanes planes_;
    std::uint32_t nearLimit_;
    // Every pixel added, wherever it is held: no counter can wrap while this does not.
    std::uint64_t held_ = 0;
    // The 32-bit cells, and the pixels counted into them since they were last moved.
    // Both made on first use, so a table nothing is counted into (a
    // reader's spare thread's) costs nothing.
    mutable std::vector<std::uint32_t> near_;
    mutable std::uint64_t nearPixels_ = 0;
    mutable std::vector<std::uint64_t> cells_;
    // Every cell that may be non-zero in near_ or cells_ (some twice), the
    // first notedCount_ of noted_, unless `all_`: counts may then be anywhere.
    mutable std::vector<std::uint16_t> noted_;
    std::size_t notedCount_ = 0;
    bool all_ = false;
    // Whether anything went into the 64-bit cells since the last clear: a
    // picture's few pixels stay in the 32-bit ones, and the others are then
    // neither read nor cleared.
    mutable bool cellsHeld_ = false;
    std::vector<std::uint64_t> indices_;  // 256 counters, by palette index
    std::vector<std::uint64_t> words_;    // 65,536 counters, made on first use
    bool wordsHeld_ = false;              // some not yet projected
};

// The exact counts as a place a reader puts its rows: every 24-bit row is
// counted as it comes, so the picture is never held. When skipTransparent,
// it asks for alpha and leaves out the pixels whose alpha is 0.
class TCountingSink final : public RowSink {
public:
    explicit TCountingSink(TExactCounts& counts, bool skipTransparent = false) :
        counts_(counts), skipTransparent_(skipTransparent)
    {
    }

    void Begin(const PictureInfo& info) override { info_ = info; }
    void Row(int, std::span<const std::uint8_t> bgr) override { counts_.AddPixels(bgr.data(), bgr.size() / 3, 3); }
    bool WantsAlpha() const override { return skipTransparent_; }
    void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha) override;

    const PictureInfo& Info() const noexcept { return info_; }
    std::uint64_t Skipped() const noexcept { return skipped_; }

private:
    TExactCounts& counts_;
    const bool skipTransparent_;
    PictureInfo info_;
    std::uint64_t skipped_ = 0;
    std::vector<std::uint8_t> kept_;  // the row's pixels that are not transparent
};
