/*
 * Tallies the pixels of a 24-bit picture by two of their three channel bytes, then answers totals
 * and extremes by walking the whole table. Count starts afresh, so the other methods describe the
 * last picture only.
 */
#include "CellCounts.h"

#include "core/Exception.h"

#include <algorithm>
#include <ostream>

void CellCounts::Count(const TBitmap& picture, int x, int y)
{
    // Cleared before the checks, so an empty or refused picture leaves zeros, not the previous
    // counts.
    counts_.fill(0);
    if (picture.Empty())
        return;
    if (picture.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("picture is not 24-bit");
    for (int r = 0; r < picture.Height(); ++r) {
        const std::uint8_t* p = picture.ScanLine(r);
        // With x = 2 and y = 1, a pixel of bytes 10, 20, 30 raises row 20, column 30, which At(30,
        // 20) reads.
        for (int c = 0; c < picture.Width(); ++c, p += 3)
            ++counts_[p[y] * kMapSide + p[x]];
    }
}

std::uint64_t CellCounts::Pixels() const
{
    std::uint64_t total = 0;
    for (std::uint64_t n : counts_)
        total += n;
    return total;
}

int CellCounts::LitCells() const
{
    return static_cast<int>(std::count_if(counts_.begin(), counts_.end(), [](std::uint64_t n) { return n != 0; }));
}

int CellCounts::SaturatedCells() const
{
    return static_cast<int>(std::count_if(counts_.begin(), counts_.end(), [](std::uint64_t n) { return n >= 255; }));
}

std::uint64_t CellCounts::Largest() const
{
    return *std::max_element(counts_.begin(), counts_.end());
}

void CellCounts::WriteCsv(std::ostream& out) const
{
    out << "x,y,count\n";
    for (int row = 0; row < kMapSide; ++row)
        for (int column = 0; column < kMapSide; ++column)
            if (const std::uint64_t n = At(column, row); n != 0)
                out << column << ',' << row << ',' << n << '\n';
}
