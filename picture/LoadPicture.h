#pragma once

#include "core/PixelBudget.h"
#include "core/TBitmap.h"

#include <string>

class TImage;
class TOpenPictureDialog;

// What the load command and the dialogs' preview take on: the pixels of
// every path, with no limit on the width of a row.
inline constexpr PixelBudget kLoadBudget{kDefaultMaxPixels, ~std::uint32_t{0}};

// The load command: asks for a file, reads it as a BMP picture into source
// as a 24-bit raster and shows it, and makes map a 24-bit raster of 256 x 256
// (white the first time, untouched afterwards). A cancelled dialog and every
// failure after it end the command without a word and change nothing.
void LoadPicture(TOpenPictureDialog& dialog, TBitmap& source, TBitmap& map, TImage& view);

// The same load without the dialog, for a path from elsewhere (the command
// line, a drop), read by the one reader of pictures: BMP exactly as the
// command reads it, and every other format that reader takes. Throws what
// failed, and a failure changes nothing.
void LoadPictureFile(const std::string& path, TBitmap& source, TBitmap& map, TImage& view);

// LoadPictureFile for a dropped file: a failure passes on as an Exception
// whose message is "path: reason", for the error box.
void LoadDroppedPicture(const std::string& path, TBitmap& source, TBitmap& map, TImage& view);

// LoadPictureFile for the file named on the command line, read before the
// window is up: a failure passes on unchanged, and the error box says
// "path: reason" once the message loop runs.
void LoadPictureAtStart(const std::string& path, TBitmap& source, TBitmap& map, TImage& view);
