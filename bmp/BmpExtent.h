#pragma once

#include "core/ByteSource.h"
#include "core/HeldBytes.h"
#include "core/MemoryBudget.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

#include <cstddef>
#include <cstdint>

// The bytes of one BMP picture taken from a stream that cannot be read at an
// offset (standard input): its headers, colour table and pixel data, and not
// a byte beyond, so whatever follows stays in the stream. The pixel data end
// where a file's reading stops (TBmpHeader::StatedDataSize): uncompressed
// data where the rows need them to, RLE data after the image size the
// header gives, or at their end-of-picture marker when it gives none. A
// stream that ends sooner gives what it held, which the reader then finds
// cut short. The header is checked against maxPixels before the pixel data
// are read, and a pixel-data offset far past the headers is refused rather
// than read to. Every byte held is reserved in `held` first: a picture whose
// stated extent (for RLE, what its pixels can need) is over the memory
// budget is refused before its pixel data are read.
void ReadBmpExtent(ByteSource& stream, std::uint64_t maxPixels, THeldBytes& bytes, TReservation& held);

// The BMP picture at the front of such a stream handed to the sink as
// ReadBmpRows hands a file of the same bytes (rows, facts, extent and
// errors alike), the stream taken to the same extent as ReadBmpExtent takes
// it. Uncompressed rows are handed as they arrive, chunkBytes of whole rows
// at a time, in room after the headers in `bytes`; RLE data, whose end only
// decoding finds, are held first. `bytes` and `held` are the caller's, kept
// from picture to picture, so that a stream of pictures reuses one block.
PictureInfo ReadBmpStreamRows(ByteSource& stream, const PixelBudget& budget, RowSink& sink, THeldBytes& bytes,
                              TReservation& held, std::size_t chunkBytes);
