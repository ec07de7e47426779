#pragma once

#include "core/TBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes the raster as a 24-bit BMP file: the 12-byte core header when the
// raster carries the core-header mark, the 40-byte info header otherwise,
// then the palette if the raster has one (not with the core header), then
// the rows in the order the raster holds them. An empty raster gives a file
// of length 0. A raster of another depth is written as its 24-bit form,
// which like every converted picture carries no palette.
//
// The file is opened without cutting it, locked exclusively (advisory), and
// only then cut to length 0, so one that cannot be taken keeps its content.
// Failures: EFCreateError "ファイル <path> を作成できません" when the file
// cannot be created or taken; EWriteError "ストリームへの書き込みエラー" when
// a write falls short (the file keeps what was written); EOutOfResources when
// the picture cannot be laid out (the file stays at length 0).
void WriteBmpFile(const TBitmap& bitmap, const std::string& path);

// The bytes WriteBmpFile would write.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);
