/*
 * Counts pixels exactly into the cells of a map over two colour planes. Pixels go first into
 * 32-bit cells (near_), which are spilled into 64-bit ones (cells_) before they could overflow;
 * palette indices and 16-bit words are tallied by value and reach the cells only when projected
 * through their colours, so project before reading. A list of touched cells (noted_) lets clearing
 * and moving visit just those, until all_ says that any cell may hold something. held_ totals what
 * was taken in and is checked before counts are added, so no 64-bit counter can overflow.
 */
#include "ExactCounts.h"

#include "Channel.h"
#include "CheckedSum.h"
#include "PlaneValues.h"

#include "core/Exception.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>

namespace {

// A cell that held nothing is noted as it gets its first pixel: noted[n]
// is written for every pixel and n moves on only for those, so no pixel
// waits on a branch. Returns the new n.
inline std::size_t CountInto(std::uint32_t* cells, std::size_t c, std::uint16_t* noted, std::size_t n)
{
    // For cells 7, 7, 9, all empty before, noted[0] gets 7, noted[1] gets 7 and is then
    // overwritten by 9, and n ends at 2. Entries from n on mean nothing, but the store still needs
    // room: one free entry for each pixel to come.
    noted[n] = static_cast<std::uint16_t>(c);
    return n + (cells[c]++ == 0);
}

// The pixels counted into their cells, each cell that held nothing noted
// from noted[n] on unless `noted` is null; returns the new n.
template <int X, int Y, int Step>
std::size_t CountPixels(const std::uint8_t* p, std::size_t count, std::uint32_t* cells, std::uint16_t* noted, std::size_t n)
{
    std::size_t i = 0;
    // Four at a time: the loads of the next pixels do not wait on the stores.
    if (noted != nullptr) {
        for (; i + 4 <= count; i += 4, p += 4 * Step) {
            const std::size_t c0 = MapCell(p[X], p[Y]);
            const std::size_t c1 = MapCell(p[Step + X], p[Step + Y]);
            const std::size_t c2 = MapCell(p[2 * Step + X], p[2 * Step + Y]);
            const std::size_t c3 = MapCell(p[3 * Step + X], p[3 * Step + Y]);
            n = CountInto(cells, c0, noted, n);
            n = CountInto(cells, c1, noted, n);
            n = CountInto(cells, c2, noted, n);
            n = CountInto(cells, c3, noted, n);
        }
        for (; i < count; ++i, p += Step)
            n = CountInto(cells, MapCell(p[X], p[Y]), noted, n);
        return n;
    }
    for (; i + 4 <= count; i += 4, p += 4 * Step) {
        const std::size_t c0 = MapCell(p[X], p[Y]);
        const std::size_t c1 = MapCell(p[Step + X], p[Step + Y]);
        const std::size_t c2 = MapCell(p[2 * Step + X], p[2 * Step + Y]);
        const std::size_t c3 = MapCell(p[3 * Step + X], p[3 * Step + Y]);
        ++cells[c0];
        ++cells[c1];
        ++cells[c2];
        ++cells[c3];
    }
    for (; i < count; ++i, p += Step)
        ++cells[MapCell(p[X], p[Y])];
    return n;
}

template <int Step>
std::size_t CountPixelsAs(Channel x, Channel y, const std::uint8_t* p, std::size_t count, std::uint32_t* cells,
                          std::uint16_t* noted, std::size_t n)
{
    // Turns the two run-time channels into template constants, so the inner loops have fixed
    // offsets. Indices 1 for x and 2 for y give 1 * 3 + 2 = 5, hence CountPixels<1, 2>.
    switch (IndexOf(x) * kChannels + IndexOf(y)) {
    case 0: return CountPixels<0, 0, Step>(p, count, cells, noted, n);
    case 1: return CountPixels<0, 1, Step>(p, count, cells, noted, n);
    case 2: return CountPixels<0, 2, Step>(p, count, cells, noted, n);
    case 3: return CountPixels<1, 0, Step>(p, count, cells, noted, n);
    case 4: return CountPixels<1, 1, Step>(p, count, cells, noted, n);
    case 5: return CountPixels<1, 2, Step>(p, count, cells, noted, n);
    case 6: return CountPixels<2, 0, Step>(p, count, cells, noted, n);
    case 7: return CountPixels<2, 1, Step>(p, count, cells, noted, n);
    default: return CountPixels<2, 2, Step>(p, count, cells, noted, n);
    }
}

// In planes other than the channels: a batch of pixels' values in each
// plane, then their cells counted.
std::size_t CountPlanes(const MapPlanes& planes, const std::uint8_t* p, std::size_t count, int step, std::uint32_t* cells,
                        std::uint16_t* noted, std::size_t noting)
{
    TChannelRuns runs;
    std::uint8_t xs[kPlaneBatch], ys[kPlaneBatch];
    std::uint16_t at[kPlaneBatch];
    while (count > 0) {
        SplitPixels(p, count, step, runs);
        PlanePairValues(planes, runs, xs, ys);
        const std::size_t n = runs.count;
        // The cells first, many at a time, so counting loads one index a pixel.
        PlanePairCells(xs, ys, n, at);
        std::size_t i = 0;
        if (noted != nullptr) {
            for (; i < n; ++i)
                noting = CountInto(cells, at[i], noted, noting);
        }
        for (; i + 4 <= n; i += 4) {
            const std::size_t c0 = at[i], c1 = at[i + 1], c2 = at[i + 2], c3 = at[i + 3];
            ++cells[c0];
            ++cells[c1];
            ++cells[c2];
            ++cells[c3];
        }
        for (; i < n; ++i)
            ++cells[at[i]];
        p += n * static_cast<std::size_t>(step);
        count -= n;
    }
    return noting;
}

void CheckPlane(Plane plane)
{
    if (static_cast<int>(plane) < 0 || static_cast<int>(plane) >= kPlanes)
        throw EInvalidGraphicOperation("Invalid plane index");
}

}  // namespace

TExactCounts::TExactCounts(Channel x, Channel y, std::uint32_t nearLimit) :
    TExactCounts(MapPlanes{PlaneOf(x), PlaneOf(y)}, nearLimit)
{
}

// A limit of 0 would leave AddPixels taking parts of no pixels for ever, so 1 is the least. The
// 256 index tallies exist from the start, while the cells and the word tallies wait for their
// first use.
TExactCounts::TExactCounts(const MapPlanes& planes, std::uint32_t nearLimit) :
    planes_(planes), nearLimit_(std::max<std::uint32_t>(nearLimit, 1))
{
    CheckPlane(planes.x);
    CheckPlane(planes.y);
    indices_.assign(256, 0);
}

void TExactCounts::Allocate() const
{
    if (!cells_.empty())
        return;
    near_.assign(kCells, 0);
    cells_.assign(kCells, 0);
    noted_.assign(kNotedMost, 0);
}

std::size_t TExactCounts::CellOf(TPackedBgr colour)
{
    if (planes_.Channels())
        return MapCell(ChannelOf(colour, *ChannelOfPlane(planes_.x)), ChannelOf(colour, *ChannelOfPlane(planes_.y)));
    const std::uint8_t b = ChannelOf(colour, Channel::Blue);
    const std::uint8_t g = ChannelOf(colour, Channel::Green);
    const std::uint8_t r = ChannelOf(colour, Channel::Red);
    return MapCell(PlaneValue(planes_.x, planes_.matrix, b, g, r), PlaneValue(planes_.y, planes_.matrix, b, g, r));
}

// From here on whole-table passes replace the list, until Clear or MoveInto resets the flag. The
// list is dropped because it no longer names every cell held.
void TExactCounts::NoteAll() noexcept
{
    all_ = true;
    notedCount_ = 0;
}

// n more in a 64-bit cell, the cell noted when it held nothing.
void TExactCounts::AddToCell(std::size_t cell, std::uint64_t n)
{
    // Both tables are looked at because a pixel already in near_ may have noted its cell while
    // cells_ still holds 0 there. A zero n leaves the cell empty, so it is not noted.
    if (!all_ && n != 0 && cells_[cell] == 0 && near_[cell] == 0) {
        if (notedCount_ == kNotedMost)
            NoteAll();
        else
            noted_[notedCount_++] = static_cast<std::uint16_t>(cell);
    }
    // Cannot wrap: n is already part of held_, the checked sum over all cells and tallies.
    cells_[cell] += n;
    cellsHeld_ = true;
}

void TExactCounts::AddPixels(const std::uint8_t* pixels, std::size_t count, int bytesPerPixel)
{
    held_ = CheckedSum(held_, count);
    if (count == 0)
        return;
    Allocate();
    // Noting costs a store a pixel; with less room than this left, it stops.
    constexpr std::size_t kNotedLeast = 1024;
    const std::optional<Channel> x = ChannelOfPlane(planes_.x), y = ChannelOfPlane(planes_.y);
    while (count > 0) {
        // nearPixels_ counts all pixels since the last spill, whichever cells they hit, so even a
        // picture of one colour cannot take a 32-bit cell past nearLimit_. With a limit of 1000,
        // 900 used, 250 to come and room to note them, this turn takes 100, and the next spills
        // and takes 150.
        if (nearPixels_ == nearLimit_)
            Spill();
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, nearLimit_ - nearPixels_));
        // A pixel notes at most one cell, so the part fits the room left.
        std::uint16_t* noted = nullptr;
        if (!all_) {
            const std::size_t room = kNotedMost - notedCount_;
            // A part too big for the list is cut to the room left while that is at least 1024.
            // With 2000 entries free and a part of 5000, 2000 pixels are counted; if only 600 of
            // them met empty cells, 1400 entries stay free for the next turn. A full list has room
            // 0 and ends the noting, so a part is never cut to nothing.
            if (part <= room || room >= kNotedLeast) {
                part = std::min(part, room);
                noted = noted_.data();
            } else {
                NoteAll();
            }
        }
        std::size_t n = notedCount_;
        if (!x || !y) {
            n = CountPlanes(planes_, pixels, part, bytesPerPixel, near_.data(), noted, n);
        } else if (bytesPerPixel == 4) {
            n = CountPixelsAs<4>(*x, *y, pixels, part, near_.data(), noted, n);
        } else {
            // bytesPerPixel has to be 3 or 4: the template steps by one of those, while pixels
            // below moves on by the argument itself.
            n = CountPixelsAs<3>(*x, *y, pixels, part, near_.data(), noted, n);
        }
        notedCount_ = n;
        nearPixels_ += part;
        pixels += part * static_cast<std::size_t>(bytesPerPixel);
        count -= part;
    }
}

void TExactCounts::AddIndices(const std::uint8_t* row, std::size_t width, int bits)
{
    held_ = CheckedSum(held_, width);
    std::uint64_t* counts = indices_.data();
    if (bits == 8) {
        // Two tables take turns, so runs of one index (a flat sky) do not
        // wait on each other's stores.
        std::uint64_t other[256] = {};
        std::size_t x = 0;
        for (; x + 2 <= width; x += 2) {
            ++counts[row[x]];
            ++other[row[x + 1]];
        }
        if (x < width)
            ++counts[row[x]];
        for (int i = 0; i < 256; ++i)
            counts[i] += other[i];
        return;
    }
    // Pixels sit in each byte from the high bits down.
    const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        // With 2 bits a pixel, x = 5 is in byte 1 at place 1, so the shift is 8 - 2 - 2 * 1 = 4
        // and the mask 3 keeps bits 5 and 4 of that byte.
        const unsigned shift = 8 - bits - bits * static_cast<unsigned>(x % perByte);
        ++counts[(row[x / perByte] >> shift) & mask];
    }
}

void TExactCounts::AddIndexCount(unsigned index, std::uint64_t n)
{
    // at() throws for an index of 256 or more, and it comes before held_ changes, so a refused
    // index leaves the total as it was.
    std::uint64_t& counter = indices_.at(index);
    held_ = CheckedSum(held_, n);
    counter += n;
}

void TExactCounts::AddWords(const std::uint8_t* row, std::size_t width)
{
    held_ = CheckedSum(held_, width);
    if (words_.empty())
        words_.assign(65536, 0);
    wordsHeld_ = true;
    std::uint64_t* counts = words_.data();
    for (std::size_t x = 0; x < width; ++x)
        ++counts[row[2 * x] | row[2 * x + 1] << 8];
}

void TExactCounts::ProjectIndices(std::span<const TPackedBgr> colours)
{
    Settle();
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        if (indices_[i] == 0)
            continue;
        const TPackedBgr colour = i < colours.size() ? colours[i] : 0;
        AddToCell(CellOf(colour), indices_[i]);
        // Emptied so that later rows can be tallied against another palette without these being
        // projected twice. held_ stays as it is, since these pixels joined it when they were
        // tallied.
        indices_[i] = 0;
    }
}

void TExactCounts::ProjectWords(std::span<const TPackedBgr> colours)
{
    Settle();
    if (!wordsHeld_)
        return;
    for (std::size_t v = 0; v < words_.size(); ++v) {
        if (words_[v] == 0)
            continue;
        const TPackedBgr colour = v < colours.size() ? colours[v] : 0;
        AddToCell(CellOf(colour), words_[v]);
        words_[v] = 0;
    }
    wordsHeld_ = false;
}

void TExactCounts::AddCell(int column, int row, std::uint64_t n)
{
    if (column < 0 || column >= kMapSide || row < 0 || row >= kMapSide)
        throw EInvalidGraphicOperation("Invalid map cell");
    held_ = CheckedSum(held_, n);
    Allocate();
    AddToCell(MapCell(static_cast<unsigned>(column), static_cast<unsigned>(row)), n);
}

void TExactCounts::CheckSamePlanes(const TExactCounts& into) const
{
    if (!into.planes_.Same(planes_))
        throw EInvalidGraphicOperation("counts of " + PlanesLabel(planes_) + " cannot be added to a map of " +
                                       PlanesLabel(into.planes_));
}

// The values not yet projected, added to `into`'s.
void TExactCounts::AddValuesTo(TExactCounts& into) const
{
    // Needs no overflow check: both callers have first added this object's held_, which covers
    // these tallies, to into.held_.
    for (std::size_t i = 0; i < indices_.size(); ++i)
        into.indices_[i] += indices_[i];
    if (wordsHeld_) {
        if (into.words_.empty())
            into.words_.assign(65536, 0);
        for (std::size_t v = 0; v < words_.size(); ++v)
            into.words_[v] += words_[v];
        into.wordsHeld_ = true;
    }
}

void TExactCounts::Merge(const TExactCounts& other)
{
    other.CheckSamePlanes(*this);
    held_ = CheckedSum(held_, other.held_);
    other.AddValuesTo(*this);
    // Nothing counted into its cells yet.
    if (other.cells_.empty())
        return;
    // The other side's 32-bit cells must be spilled first, as only its cells_ are added below;
    // Settle also allocates this side's tables. The sum runs over all cells without noting any, so
    // the list is given up.
    Settle();
    other.Settle();
    NoteAll();
    cellsHeld_ = true;
    for (std::size_t i = 0; i < kCells; ++i)
        cells_[i] += other.cells_[i];
}

void TExactCounts::MoveInto(TExactCounts& sum)
{
    // Both checks come before anything moves, so a throw from either leaves both objects as they
    // were.
    CheckSamePlanes(sum);
    sum.held_ = CheckedSum(sum.held_, held_);
    AddValuesTo(sum);
    if (!cells_.empty()) {
        sum.Allocate();
        // No cell can pass the pixels held, so a cell and its 32-bit part fit together.
        const auto take = [this](std::size_t cell) {
            const std::uint64_t n = cells_[cell] + near_[cell];
            cells_[cell] = 0;
            near_[cell] = 0;
            return n;
        };
        if (all_) {
            sum.NoteAll();
            sum.cellsHeld_ = true;
            for (std::size_t i = 0; i < kCells; ++i)
                sum.cells_[i] += take(i);
        } else if (cellsHeld_) {
            // A cell can be listed twice: after a spill its near_ is 0 again, and the next pixel
            // there notes it anew. take empties the cell on the first visit, so the second gives 0
            // and is skipped.
            for (std::size_t k = 0; k < notedCount_; ++k)
                if (const std::uint64_t n = take(noted_[k]); n != 0)
                    sum.AddToCell(noted_[k], n);
        } else {
            for (std::size_t k = 0; k < notedCount_; ++k) {
                const std::size_t cell = noted_[k];
                const std::uint64_t n = near_[cell];
                near_[cell] = 0;
                if (n != 0)
                    sum.AddToCell(cell, n);
            }
        }
    }
    // The cells are empty already.
    cellsHeld_ = false;
    // Resetting these before Clear makes it pass over the cell tables; it then has only held_ and
    // the tallies left to zero.
    all_ = false;
    notedCount_ = 0;
    nearPixels_ = 0;
    Clear();
}

void TExactCounts::Clear()
{
    if (!cells_.empty()) {
        if (all_) {
            // The 32-bit cells hold nothing when nothing came since the last spill.
            if (nearPixels_ != 0)
                std::fill(near_.begin(), near_.end(), 0u);
            std::fill(cells_.begin(), cells_.end(), 0u);
        } else {
            for (std::size_t k = 0; k < notedCount_; ++k) {
                near_[noted_[k]] = 0;
                if (cellsHeld_)
                    cells_[noted_[k]] = 0;
            }
        }
    }
    cellsHeld_ = false;
    all_ = false;
    notedCount_ = 0;
    nearPixels_ = 0;
    held_ = 0;
    std::fill(indices_.begin(), indices_.end(), 0u);
    if (wordsHeld_)
        std::fill(words_.begin(), words_.end(), 0u);
    wordsHeld_ = false;
}

void TExactCounts::Spill() const
{
    cellsHeld_ = true;
    if (all_) {
        for (std::size_t i = 0; i < kCells; ++i)
            cells_[i] += near_[i];
        std::fill(near_.begin(), near_.end(), 0u);
    } else {
        // The list is kept, for its cells now have their counts in cells_ and must still be found
        // by Clear and MoveInto. A cell listed twice adds its near_ once, then 0.
        for (std::size_t k = 0; k < notedCount_; ++k) {
            cells_[noted_[k]] += near_[noted_[k]];
            near_[noted_[k]] = 0;
        }
    }
    nearPixels_ = 0;
}

// The 32-bit cells moved into the 64-bit ones, for reading.
void TExactCounts::Settle() const
{
    // Const readers come through here and may write the mutable tables, so threads must not read
    // one object at once unless it is settled already; then this writes nothing.
    Allocate();
    if (nearPixels_ != 0)
        Spill();
}

std::uint64_t TExactCounts::At(int column, int row) const
{
    Settle();
    return cells_[MapCell(column, row)];
}

// Adds up the cells alone, so tallies not yet projected are missing here though held_ includes
// them.
std::uint64_t TExactCounts::Pixels() const
{
    Settle();
    std::uint64_t total = 0;
    for (std::uint64_t n : cells_)
        total = CheckedSum(total, n);
    return total;
}

int TExactCounts::LitCells() const
{
    Settle();
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(), [](std::uint64_t n) { return n != 0; }));
}

int TExactCounts::SaturatedCells() const
{
    Settle();
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(), [](std::uint64_t n) { return n >= 255; }));
}

std::uint64_t TExactCounts::Largest() const
{
    Settle();
    return *std::max_element(cells_.begin(), cells_.end());
}

void TExactCounts::FillMap(TBitmap& map, Channel z, CountScale scale) const
{
    if (map.PixelFormat() != TPixelFormat::pf24bit || map.Width() < kMapSide || map.Height() < kMapSide)
        throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
    const std::uint64_t largest = Largest();
    const std::size_t pixelBytes = static_cast<std::size_t>(map.Width()) * 3;
    for (int row = 0; row < map.Height(); ++row) {
        std::uint8_t* line = map.ScanLine(row);
        // Blanks the other two channels and whatever lies outside the map, as only byte IndexOf(z)
        // of each pixel within it is written below.
        std::memset(line, 0, pixelBytes);
        if (row >= kMapSide)
            continue;
        for (int column = 0; column < kMapSide; ++column)
            line[3 * column + IndexOf(z)] = ScaleCount(scale, cells_[MapCell(column, row)], largest);
    }
}

void TExactCounts::WriteCsv(std::ostream& out) const
{
    Settle();
    out << PlanesLabel(planes_) << ",count\n";
    // Row by row with empty cells left out, in the form AddCountsFile reads back; with no counts,
    // only the header is written.
    for (int row = 0; row < kMapSide; ++row)
        for (int column = 0; column < kMapSide; ++column)
            if (const std::uint64_t n = cells_[MapCell(column, row)]; n != 0)
                out << column << ',' << row << ',' << n << '\n';
}

void TCountingSink::RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha)
{
    if (!skipTransparent_)
        return Row(y, bgr);
    kept_.resize(bgr.size());
    std::size_t n = 0;
    // Only alpha 0 is dropped; any other value counts in full. Alphas 255, 0, 7 pack pixels 0 and
    // 2 into the first six bytes of kept_, n ends at 2 and skipped_ grows by 1. bgr must hold
    // three bytes for each alpha.
    for (std::size_t x = 0; x < alpha.size(); ++x) {
        if (alpha[x] == 0)
            continue;
        std::memcpy(&kept_[3 * n], &bgr[3 * x], 3);
        ++n;
    }
    skipped_ += alpha.size() - n;
    counts_.AddPixels(kept_.data(), n, 3);
}
