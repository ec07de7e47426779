#pragma once

class TImage;
class TSavePictureDialog;

// The save command: asks for a file name and writes the picture the view
// holds there as a 24-bit BMP file, whatever the name or file-type entry (an
// empty view gives an empty file). Failures pass to the caller unchanged.
void SavePicture(TSavePictureDialog& dialog, TImage& view);
