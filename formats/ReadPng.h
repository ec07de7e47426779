#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads a PNG file through libspng, a few rows at a time, and gives the sink
// its header and then every row as 24-bit Blue, Green, Red pixels:
// - every colour type and bit depth; 16-bit samples become round(v * 255 / 65535);
//   grey samples of 1, 2 or 4 bits become v * 255 / (2^n - 1), exact in
//   integers and the same as repeating their bits; grey gives blue = green = red;
// - palette pictures through their palette (an index past it gives black);
// - alpha, transparency chunks, gamma and colour profiles are ignored;
// - interlaced (Adam7) pictures still come top row first, each row once:
//   every second row is complete only after the sixth of the seven passes,
//   so half the picture is held (3 bytes a pixel) until the seventh pass.
// Ancillary chunks are checked (length, CRC) and skipped, whatever their
// number or size, never held (see PngChunkFilter). The file is read up to
// the end of its IEND chunk and not a byte further.
// Failures: EInvalidGraphic with "damaged PNG file: " and libspng's reason
// (bad CRC, cut short, bad header, bad data, an unknown critical chunk,
// also after the last row),
// EInvalidGraphic for a picture over the budget, EReadError from the source,
// EOutOfResources when memory runs out.
void ReadPng(ByteSource& source, const PixelBudget& budget, RowSink& sink);
