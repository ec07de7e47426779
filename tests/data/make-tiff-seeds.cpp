// Writes the seed files for the TIFF fuzz target into fuzz-seeds-tiff/ with
// libtiff's own writer (tests/TiffWriter.h). Build and run from this folder:
//   g++ -std=c++20 -I.. make-tiff-seeds.cpp -ltiff -o /tmp/make-tiff-seeds && /tmp/make-tiff-seeds
#include "TiffWriter.h"

#include <cstdio>

// Each recipe starts as a copy of the untouched rgb one and changes only the fields its variant
// needs, so no setting leaks from one seed into the next.
int main()
{
    // fopen creates no folders, so fuzz-seeds-tiff must already exist under the current directory.
    const auto save = [](const char* name, const TiffRecipe& r) {
        const std::vector<std::uint8_t> bytes = WriteTiff(r);
        const std::string path = std::string("fuzz-seeds-tiff/") + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    TiffRecipe rgb;
    save("rgb8.tif", rgb);
    TiffRecipe grey = rgb;
    grey.samples = 1, grey.photometric = PHOTOMETRIC_MINISWHITE, grey.bits = 16;
    save("grey16-min-is-white.tif", grey);
    TiffRecipe palette = rgb;
    palette.samples = 1, palette.photometric = PHOTOMETRIC_PALETTE, palette.bits = 4;
    save("pal4.tif", palette);
    TiffRecipe cmyk = rgb;
    cmyk.samples = 4, cmyk.photometric = PHOTOMETRIC_SEPARATED, cmyk.planar = PLANARCONFIG_SEPARATE;
    save("cmyk8-planes.tif", cmyk);
    TiffRecipe tiled = rgb;
    // 20 by 18 pixels in 16 by 16 tiles take two tiles across and two down, so the right and
    // bottom ones are only partly filled.
    tiled.width = 20, tiled.height = 18, tiled.tileWidth = 16, tiled.tileLength = 16, tiled.orientation = ORIENTATION_BOTRIGHT;
    save("rgb8-tiled-bottom-right.tif", tiled);
    TiffRecipe lzw = rgb;
    // The fourth sample is declared as alpha that is not multiplied into the colours.
    lzw.compression = COMPRESSION_LZW, lzw.samples = 4, lzw.extraSample = EXTRASAMPLE_UNASSALPHA;
    save("rgba8-lzw.tif", lzw);
    TiffRecipe jpeg = rgb;
    // Sixteen rows per strip put the whole picture in one strip.
    jpeg.width = 16, jpeg.height = 16, jpeg.rowsPerStrip = 16, jpeg.compression = COMPRESSION_JPEG;
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    save("ycbcr-jpeg.tif", jpeg);
}
