#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads a JPEG file through libjpeg-turbo, a row at a time, with its default
// decoding (accurate integer DCT, smooth upsampling), and gives the sink its
// header and then every row as 24-bit Blue, Green, Red pixels; grey pictures
// give blue = green = red; CMYK and YCCK ones (decoded to CMYK by libjpeg)
// give each of red, green and blue as OpenCV does, from Adobe's inverted
// inks: k - (255 - ink) * k / 256, rounded down.
// The input is read in 64 KiB pieces; the bytes after the end-of-image
// marker are given back to the source. A progressive (or other multi-scan)
// JPEG keeps all its coefficients in memory (about 2 bytes per sample), as
// libjpeg needs, up to 1 GiB; baseline ones keep a few rows. More than 1000
// scans are refused. Colour profiles are ignored.
// Corrupt data that the library passes over with a warning is read as the
// library reads it.
// Failures: EInvalidGraphic with "damaged JPEG file: " and libjpeg's message
// (bad header, bad data, the file cut short) or "more than 1000 scans",
// ENotSupported for components of unknown meaning, EOverBudget for a picture
// over the budget or coefficients over 1 GiB, EReadError from the source,
// EOutOfResources when memory runs out.
void ReadJpeg(ByteSource& source, const PixelBudget& budget, RowSink& sink);
