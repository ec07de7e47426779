#pragma once

// The BMP reader's own row reading, used only inside bmp/ (see ReadBmp.h).

#include "BmpHeader.h"

#include "core/ByteSource.h"
#include "core/PictureInfo.h"
#include "core/RowSink.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The facts of the picture the header describes; for uncompressed data with
// the extent the headers tell.
PictureInfo InfoOf(const TBmpHeader& header);

// Hands the rows of the picture to each sink (after the caller's Begin), as
// ReadBmpRows in ReadBmp.h says; several sinks read uncompressed rows on
// threads of their own. Says how much of the pixel data the file held.
TPixelDataExtent HandBmpRows(const TBmpHeader& header, const ByteSource& source, std::span<RowSink* const> sinks,
                             std::size_t chunkBytes);

// Uncompressed rows as a stream brings them, front to back, as many whole
// rows at a time as `room` holds (at least one); the stream is left after
// the last row's bytes. Pixel data it lacks are 0, as a file's.
TPixelDataExtent HandStreamedRows(const TBmpHeader& header, ByteSource& stream, RowSink& sink, std::span<std::uint8_t> room);

// Reads every row, in the file's depth and order, into `rows`: zero-filled
// memory for the whole picture, RowSize() apart.
TPixelDataExtent ReadBmpPixels(const TBmpHeader& header, const ByteSource& source, std::uint8_t* rows);
