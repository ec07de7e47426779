#pragma once

#include "core/ByteSource.h"
#include "BmpInfo.h"
#include "BmpRows.h"

// Writes the picture `info` describes, read from `source` a few rows at a
// time, into the regular file `fd` from its start: byte for byte what
// reading it whole, converting it to 24 bits and writing it would give
// (ReadBmp, ConvertTo24Bit, WriteBmp), but holding only a few rows. Each
// row is written where the output keeps it, so a picture that turns over
// on the way (top-down into bottom-up) needs no more memory than one that
// does not. Says how much of the picture the file held, as ReadBmpRows.
// Failures: EOutOfResources when the output would pass the format's 32-bit
// sizes, EBmpWriteError from the writes, and the reader's own.
TBmpRowsRead WriteBmpRowsAs24Bit(const TBmpInfo& info, const ByteSource& source, int fd);
