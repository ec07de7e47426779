#include "ReadBmpFileAs24Bit.h"

#include "ConvertTo24Bit.h"
#include "ReadBmp.h"

#include <utility>

void ReadBmpFileAs24Bit(const std::string& path, TBitmap& bitmap)
{
    TBitmap picture;
    ReadBmpFile(path, picture);
    ConvertTo24Bit(picture);
    bitmap = std::move(picture);
}
