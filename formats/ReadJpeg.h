#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads a JPEG file through libjpeg-turbo, a row at a time, with its default
// decoding (accurate integer DCT, smooth upsampling), and gives the sink its
// header and then every row as 24-bit Blue, Green, Red pixels; grey pictures
// give blue = green = red. The input is read in 64 KiB pieces; the bytes after
// the end-of-image marker are given back to the source. A progressive
// JPEG keeps all its coefficients in memory (about 2 bytes per sample), as
// libjpeg needs; baseline ones keep a few rows. Colour profiles are ignored.
// Corrupt data that the library passes over with a warning is read as the
// library reads it.
// Failures: EInvalidGraphic with "damaged JPEG file: " and libjpeg's message
// (bad header, bad data, the file cut short), EInvalidGraphic for CMYK, YCCK
// or other component layouts and for a picture over the budget, EReadError
// from the source, EOutOfResources when memory runs out.
void ReadJpeg(ByteSource& source, const PixelBudget& budget, RowSink& sink);
