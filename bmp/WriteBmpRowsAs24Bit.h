#pragma once

#include "core/ByteSource.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"

// Writes the BMP picture in `source`, read a few rows at a time, into the
// regular file `fd` from its start: byte for byte what reading it as loading
// does (ReadBmpAs24Bit) and writing it would give (WriteBmp), but holding
// only a few rows. Each block of rows is written where the output keeps it,
// so a picture that turns over on the way (top-down into bottom-up) needs no
// more memory than one that does not. Says what it found, as ReadBmpRows.
// Failures: EOutOfResources when the output would pass the format's 32-bit
// sizes, EBmpWriteError from the writes, and the reader's own.
PictureInfo WriteBmpRowsAs24Bit(const ByteSource& source, const PixelBudget& budget, int fd);
