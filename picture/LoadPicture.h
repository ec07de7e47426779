#pragma once

#include "core/TBitmap.h"

#include <string>

class TImage;
class TOpenPictureDialog;

// The load command: asks for a file, reads it as a BMP picture into source
// as a 24-bit raster and shows it, and makes map a 24-bit raster of 256 x 256
// (white the first time, untouched afterwards). A cancelled dialog and every
// failure after it end the command without a word and change nothing.
void LoadPicture(TOpenPictureDialog& dialog, TBitmap& source, TBitmap& map, TImage& view);

// The same load without the dialog, for a path from elsewhere (the command
// line, a drop): throws what failed, and a failure changes nothing.
void LoadPictureFile(const std::string& path, TBitmap& source, TBitmap& map, TImage& view);

// The load of a path the user chose, reporting nothing, as the command does
// once its dialog is confirmed.
void LoadPictureQuietly(const std::string& path, TBitmap& source, TBitmap& map, TImage& view) noexcept;
