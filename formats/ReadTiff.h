#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads the first page of a TIFF file through libtiff's RGBA reading
// (TIFFRGBAImage, the conversions TIFFReadRGBAStrip and TIFFReadRGBATile
// make) and gives the sink its header and then every row, top row first, as
// 24-bit Blue, Green, Red pixels:
// - grey (either photometric), RGB (samples together or in planes), palette,
//   CMYK (ink set CMYK), YCbCr and JPEG inside TIFF, CIE L*a*b*, 1 to 16 bits
//   a sample; stripped or tiled; any compression libtiff decodes;
// - pixels as libtiff converts them: 16-bit grey keeps its high byte, CMYK
//   becomes r = (255 - c) * (255 - k) / 255 and so on, alpha is dropped but
//   the colour keeps what libtiff made of it: an unassociated alpha is
//   multiplied in, an associated one is in the samples already;
// - the orientation tag flips rows and columns; the four that swap rows
//   and columns are read as the unswapped ones, as libtiff reads them.
// One strip, or one band of tiles a tile high, is held at a time (4 bytes a
// pixel, plus libtiff's undecoded samples of that strip or band's tile).
// The source must be seekable (a file, or bytes in memory).
// Failures: EDamaged with "damaged TIFF file: " and libtiff's first error;
// ENotSupported with "TIFF picture not supported: " and libtiff's reason for
// kinds its RGBA reading refuses (floating point, 12 or 32 bits a sample,
// other ink sets); EOverBudget for a picture over the budget, or one whose
// strips or tiles are (more pixels than the budget, or more than 8 bytes a
// budgeted pixel); EReadError from the source; EOutOfResources when memory
// runs out. libtiff's errors and warnings never reach standard error.
void ReadTiff(const ByteSource& source, const PixelBudget& budget, RowSink& sink);
