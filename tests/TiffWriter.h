/*
 * Builds a TIFF file in memory from a recipe and returns its bytes. WriteTiff opens libtiff on a
 * Memory object through the callbacks below, then for each page sets the tags, packs the computed
 * samples into rows or tiles and writes the directory. StoredSample and PaletteEntry are pure
 * functions of their arguments, so a test can work out the expected value of any pixel without
 * reading the file back.
 */
#pragma once

// Writes TIFF files into memory with libtiff's own writer, from samples
// given by a recipe, so the tests (and the seed maker) know every stored
// value. Samples are stored in file order: row y of the file, whatever the
// orientation tag says it shows.

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Untouched, it describes a 5 by 4 RGB picture of 8-bit samples, stored pixel by pixel in two
// uncompressed strips of two rows.
struct TiffRecipe {
    std::uint32_t width = 5;
    std::uint32_t height = 4;
    std::uint16_t bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 3;  // per pixel, alpha included
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 2;
    std::uint32_t tileWidth = 0;  // tiled when not 0 (multiples of 16)
    std::uint32_t tileLength = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraSample = EXTRASAMPLE_UNSPECIFIED;  // the kind of sample past the colours, if any
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t inkSet = INKSET_CMYK;
    int pages = 1;
    bool bigEndian = false;  // "MM" rather than "II"
    bool bigTiff = false;    // 64-bit offsets
};

// The stored value of sample s of the file's pixel (x, y) on a page: every
// bit of a sample's range in use, low bytes too, so rounding shows.
inline std::uint32_t StoredSample(const TiffRecipe& recipe, std::uint32_t x, std::uint32_t y, std::uint32_t s,
                                  int page = 0)
{
    // The sums wrap modulo 2^32 by design, and the shift folds high bits into the low ones that
    // narrow samples keep. For x 0, y 1, s 0 on page 0, v is 40503, v >> 13 is 4, the mix is
    // 40499, and 8 bits of it are 51.
    const std::uint32_t v = x * 2654435761u + y * 40503u + s * 97u + static_cast<std::uint32_t>(page) * 7919u;
    const std::uint32_t mixed = v ^ (v >> 13);
    // Shifting a 32-bit one by 32 is undefined, so full-width samples skip the mask.
    return recipe.bits >= 32 ? mixed : mixed & ((1u << recipe.bits) - 1u);
}

// The colour map written for palette pictures: 16-bit entries, some past 255.
inline std::uint16_t PaletteEntry(int channel, std::uint32_t index)
{
    // Wraps at 65536: channel 2, index 255 gives 64005 + 40000 = 104005, stored as 38469.
    return static_cast<std::uint16_t>(index * 251u + static_cast<std::uint32_t>(channel) * 20000u);
}

namespace tiffwriter {

// The file being written and libtiff's position in it. The position may stand past the end; Read
// then gives nothing and Write fills the gap.
struct Memory {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;
};

inline tmsize_t Read(thandle_t h, void* out, tmsize_t n)
{
    auto& m = *static_cast<Memory*>(h);
    // Compared before subtracting, since the unsigned difference would wrap when the position is
    // past the end.
    const std::uint64_t left = m.at < m.bytes.size() ? m.bytes.size() - m.at : 0;
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
    if (got != 0)
        std::memcpy(out, m.bytes.data() + m.at, got);
    m.at += got;
    return static_cast<tmsize_t>(got);
}

inline tmsize_t Write(thandle_t h, void* in, tmsize_t n)
{
    auto& m = *static_cast<Memory*>(h);
    // Grows only when the write passes the end, because libtiff also goes back to patch offsets in
    // bytes already written. A gap left by a seek becomes zeros.
    if (m.bytes.size() < m.at + static_cast<std::uint64_t>(n))
        m.bytes.resize(m.at + static_cast<std::uint64_t>(n));
    std::memcpy(m.bytes.data() + m.at, in, static_cast<std::size_t>(n));
    m.at += static_cast<std::uint64_t>(n);
    return n;
}

inline toff_t Seek(thandle_t h, toff_t off, int whence)
{
    auto& m = *static_cast<Memory*>(h);
    // The offset is unsigned, so a negative one arrives wrapped and the addition wraps it back to
    // the right place.
    m.at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : m.bytes.size()) + off;
    return m.at;
}

inline int Close(thandle_t)
{
    // Nothing to release: the Memory belongs to WriteTiff and is still needed after closing.
    return 0;
}

inline toff_t Size(thandle_t h)
{
    return static_cast<Memory*>(h)->bytes.size();
}

inline int Map(thandle_t, void**, toff_t*)
{
    // Zero tells libtiff that the file cannot be mapped, so it goes through Read instead.
    return 0;
}

inline void Unmap(thandle_t, void*, toff_t) {}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("libtiff could not write the test file: ") + what);
}

// Packs samples first to last, most significant bit first, as TIFF stores
// them (libtiff swaps 16-bit ones to the file's byte order itself).
inline void Pack(std::vector<std::uint8_t>& out, std::uint32_t value, int bits, int& used)
{
    // Samples of 16 and 32 bits go in whole, in the machine's byte order, and leave the bit
    // counter alone. One picture has one depth, so they never meet a half-filled byte.
    if (bits == 16) {
        const auto v = static_cast<std::uint16_t>(value);
        out.resize(out.size() + 2);
        std::memcpy(out.data() + out.size() - 2, &v, 2);
    } else if (bits == 32) {
        out.resize(out.size() + 4);
        std::memcpy(out.data() + out.size() - 4, &value, 4);
    } else {
        // The counter tells how many bits of the last byte are taken; 0 means a new byte is due.
        // At 4 bits, 0xA fills the upper half and leaves it at 4, then 0x5 completes the byte
        // 0xA5.
        for (int b = bits - 1; b >= 0; --b) {
            if (used == 0)
                out.push_back(0);
            out.back() |= static_cast<std::uint8_t>(((value >> b) & 1u) << (7 - used));
            used = (used + 1) % 8;
        }
    }
}

}  // namespace tiffwriter

inline std::vector<std::uint8_t> WriteTiff(const TiffRecipe& r)
{
    using namespace tiffwriter;
    Memory memory;
    // "b" and "l" choose the byte order and "8" asks for BigTIFF, giving modes such as "wl8".
    const std::string mode = std::string(r.bigEndian ? "wb" : "wl") + (r.bigTiff ? "8" : "");
    TIFF* tif = TIFFClientOpen("test", mode.c_str(), &memory, Read, Write, Seek, Close, Size, Map, Unmap);
    Check(tif != nullptr, "open");
    const bool separate = r.planar == PLANARCONFIG_SEPARATE;
    for (int page = 0; page < r.pages; ++page) {
        // Writing a directory starts the next one with default values, so the tags are set again
        // for every page.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, r.planar);
        // Set before the JPEG colour mode below, a tag libtiff knows only once the JPEG codec is
        // chosen.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, r.orientation);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, r.sampleFormat);
        if (r.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tif, TIFFTAG_INKSET, r.inkSet);
        // Samples beyond the colours must be declared as extra ones. RGB with 4 samples declares
        // one, of the recipe's kind; further ones stay unspecified.
        const std::uint16_t colours =
            r.photometric == PHOTOMETRIC_RGB || r.photometric == PHOTOMETRIC_YCBCR ? 3
            : r.photometric == PHOTOMETRIC_SEPARATED                              ? 4
                                                                                  : 1;
        if (r.samples > colours) {
            std::vector<std::uint16_t> extras(r.samples - colours, EXTRASAMPLE_UNSPECIFIED);
            extras[0] = r.extraSample;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extras.size()), extras.data());
        }
        if (r.photometric == PHOTOMETRIC_PALETTE) {
            // libtiff reads 2^bits entries from each of the three arrays, so they must be that
            // long.
            std::vector<std::uint16_t> map[3];
            for (int c = 0; c < 3; ++c)
                for (std::uint32_t i = 0; i < (1u << r.bits); ++i)
                    map[c].push_back(PaletteEntry(c, i));
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        if (r.compression == COMPRESSION_JPEG && r.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // give RGB, libtiff converts
        }
        if (r.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, r.pages);
        }
        // What one pixel (or one plane's sample) of the file holds.
        const auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
            // Tiles reach past the picture's edge and are filled with zeros there: a 16 by 16 tile
            // over a 5 by 4 picture holds 20 real pixels.
            return x < r.width && y < r.height ? StoredSample(r, x, y, s, page) : 0u;
        };
        // Separate planes give one pass per sample with one value per pixel; otherwise one pass
        // carries all samples side by side. RGB is 3 by 1 or 1 by 3.
        const std::uint32_t planes = separate ? r.samples : 1;
        const std::uint32_t perPixel = separate ? 1 : r.samples;
        if (r.tileWidth != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, r.tileWidth);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, r.tileLength);
            for (std::uint32_t p = 0; p < planes; ++p)
                for (std::uint32_t ty = 0; ty < r.height; ty += r.tileLength)
                    for (std::uint32_t tx = 0; tx < r.width; tx += r.tileWidth) {
                        std::vector<std::uint8_t> tile;
                        for (std::uint32_t y = ty; y < ty + r.tileLength; ++y) {
                            // Starting again at 0 makes every row of the tile begin on a new byte.
                            int used = 0;
                            for (std::uint32_t x = tx; x < tx + r.tileWidth; ++x)
                                for (std::uint32_t s = 0; s < perPixel; ++s)
                                    Pack(tile, sample(x, y, separate ? p : s), r.bits, used);
                        }
                        Check(TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) >= 0, "tile");
                    }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, r.rowsPerStrip);
            for (std::uint32_t p = 0; p < planes; ++p)
                for (std::uint32_t y = 0; y < r.height; ++y) {
                    std::vector<std::uint8_t> row;
                    // Rows begin on a byte boundary: five 1-bit pixels take one byte, its low
                    // three bits zero.
                    int used = 0;
                    for (std::uint32_t x = 0; x < r.width; ++x)
                        for (std::uint32_t s = 0; s < perPixel; ++s)
                            Pack(row, sample(x, y, separate ? p : s), r.bits, used);
                    // Rows go in from top to bottom, one plane after another, because compressed
                    // strips can only be written in sequence.
                    Check(TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) >= 0, "row");
                }
        }
        Check(TIFFWriteDirectory(tif) != 0, "directory");
    }
    // Closing flushes what libtiff still holds, so the bytes are taken after it.
    TIFFClose(tif);
    return std::move(memory.bytes);
}
