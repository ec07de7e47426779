#pragma once

#include "Plane.h"

#include "core/TBitmap.h"

#include <cstdint>
#include <optional>
#include <string_view>

// A rectangle of a map's cells, its corners included: columns x0 to x1 and
// rows y0 to y1, each 0 .. kMapSide - 1, x0 <= x1 and y0 <= y1.
struct CellSelection {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool Holds(int column, int row) const noexcept { return column >= x0 && column <= x1 && row >= y0 && row <= y1; }
    friend bool operator==(const CellSelection&, const CellSelection&) = default;
};

// The cells between two corner cells given in any order, each clamped onto the map.
CellSelection CellsBetween(int columnA, int rowA, int columnB, int rowB) noexcept;

// "X0,Y0,X1,Y1", two corner cells in plain decimal digits, each 0 to 255,
// in any order; nothing otherwise.
std::optional<CellSelection> ParseCellSelection(std::string_view text);

// Dims, in place, every pixel of a 24-bit picture whose cell in the planes
// (its x plane's value the column, its y plane's the row) lies outside the
// selection: each of its bytes v becomes floor(v / 4), a quarter of its
// brightness rounded down. Returns how many pixels lie inside, each kept
// as it was. A picture that is not 24-bit throws EInvalidGraphicOperation.
std::uint64_t DimOutsideCells(TBitmap& picture, const MapPlanes& planes, const CellSelection& cells);
