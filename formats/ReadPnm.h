#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads a binary Netpbm picture, a row at a time, and gives the sink its
// header and then every row as 24-bit Blue, Green, Red pixels:
// - PGM (P5), PPM (P6) and PAM (P7); the header's whitespace and '#'
//   comments as Netpbm reads them, within its first 4096 bytes;
// - PAM tuple types GRAYSCALE, BLACKANDWHITE and RGB, each also with _ALPHA,
//   or no tuple type and a depth of 1 to 4 (grey, grey+alpha, rgb, rgba);
// - maximum values 1 to 65535: one byte a sample below 256, two (most
//   significant first) from 256; a sample v becomes round(v * 255 / maxval),
//   and a sample above the maximum is damage;
// - grey gives blue = green = red; alpha goes to a sink that asks for it,
//   where an alpha that is not 0 stays above 0.
// The picture is read exactly to its last sample and not a byte further,
// so on a stream whatever follows stays there.
// Failures: EDamaged with "damaged PNM file: " and the reason (a bad header,
// a sample above the maximum, "pixel data cut short (N of M bytes)"),
// ENotSupported for other PAM tuple types and depths, EOverBudget for a
// picture over the budget or a row over the memory budget, EReadError from
// the source, EOutOfResources when memory runs out.
void ReadPnm(ByteSource& source, const PixelBudget& budget, RowSink& sink);
