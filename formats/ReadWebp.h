#pragma once

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

// Reads a WebP file through libwebp and gives the sink its header and then
// every row as 24-bit Blue, Green, Red pixels:
// - lossy and lossless, plain or extended (VP8X), decoded with libwebp's
//   default settings (fancy upsampling, no dithering), so the pixels are those
//   of the library's plain WebPDecodeBGR;
// - alpha is ignored: the colour channels as stored, not composited;
// - an animation gives its first frame as libwebp's animation decoder puts it
//   on the canvas: the frame's own colours where it lies, transparent black
//   (so black) on the rest of the canvas; the background colour the file
//   names is not painted, as Pillow shows it. Later frames are not decoded.
// The RIFF header is read first; its size gives the file's extent, which is
// read exactly (with the pad byte of an odd size) and no further, so on a
// stream whatever follows stays there. An extent past 16 bytes per pixel of
// the budget plus 64 MiB is refused as over the budget, and memory grows only
// as bytes arrive, so a size the data does not back costs nothing. The whole
// file and the decoded picture (3 bytes a pixel; 8 for an animation's canvas
// and its previous frame) are held, as libwebp decodes into one buffer.
// Failures: EDamaged with "damaged WebP file: " and the reason (not a RIFF
// WebP container, cut short, bad bitstream), EOverBudget for a picture or a
// file over the budget, EReadError from the source, EOutOfResources when
// memory runs out.
void ReadWebp(ByteSource& source, const PixelBudget& budget, RowSink& sink);
