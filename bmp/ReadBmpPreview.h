#pragma once

#include "PreviewSampling.h"

#include "core/ByteSource.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// A BMP picture's preview: the pixels that PreviewSampling picks of it, in
// the colours loading gives them, handed to the sink as a picture of the
// preview's size (Begin with that size, then its rows, each once). Reads
// only what the preview shows: of uncompressed and bit-field data the
// sampled rows, and of very wide rows only the bytes of the sampled pixels;
// RLE data a row at a time. Whatever size the file claims, it holds no more
// than a preview row and a row's worth of file bytes (RLE: one row of
// indices). Says the picture's own facts; an empty source has no preview
// and the sink hears nothing. Errors are ReadBmpRows's.
PictureInfo ReadBmpPreview(const ByteSource& source, const PixelBudget& budget, RowSink& sink,
                           int limit = kPreviewImageLimit);
