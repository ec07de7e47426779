/*
 * Turns a PngPicture into a complete PNG file in memory. BuildPng writes the signature and then
 * the chunks in the order the format demands. For the image data, ImageData picks the pixels of
 * each scanline, Scanline packs their samples, and Zlib wraps the result; Chunk frames each piece.
 * The picture's fields aren't checked against each other, so the caller must supply enough samples
 * for the size and colour type.
 */
#pragma once

// Builds PNG files byte by byte, independently of libspng: samples are packed
// as the PNG format lays them out, every scanline with filter 0, the image
// data in stored (uncompressed) deflate blocks. Chunks can be corrupted on
// purpose.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    int width = 0;
    int height = 0;
    int colourType = 2;  // 0 grey, 2 rgb, 3 palette, 4 grey+alpha, 6 rgba
    int depth = 8;
    bool interlaced = false;
    // One entry per sample at any depth. Below depth 8 a value must fit its depth, since Scanline
    // ORs it in unmasked and extra bits would spill into the samples before it.
    std::vector<std::uint16_t> samples;  // channels per pixel, row by row from the top
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
    std::vector<std::uint8_t> transparency;            // a tRNS chunk's data, as stored

    int Channels() const
    {
        switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
        }
    }
};

namespace png_builder {

// The CRC-32 that PNG uses, worked out bit by bit. Complementing on entry and exit lets an earlier
// result be passed as crc to carry on over more data.
inline std::uint32_t Crc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial goes
        // in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, as PNG stores its integers.
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    Put32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length, because the CRC covers the type and data but not the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc(out.data() + start, out.size() - start));
}

// One chunk as the file holds it: length, type, data, CRC.
inline std::vector<std::uint8_t> ChunkBytes(const char* type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out;
    Chunk(out, type, data);
    return out;
}

// A zlib stream of stored blocks.
inline std::vector<std::uint8_t> Zlib(const std::vector<std::uint8_t>& raw)
{
    // Read as one big-endian number, a zlib header must be a multiple of 31: 0x7801 is 30721, or
    // 31 * 991.
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty input, since the stream needs a final block. A stored
    // block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        // The length goes low byte first, then its complement, which decoders compare with it.
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, stored highest byte first, unlike the block lengths.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(out, b << 16 | a);
    return out;
}

// One scanline (with its filter byte) of the given pixels of the picture.
inline void Scanline(std::vector<std::uint8_t>& raw, const PngPicture& p, const std::vector<std::size_t>& pixels)
{
    raw.push_back(0);
    const int channels = p.Channels();
    if (p.depth >= 8) {
        for (const std::size_t i : pixels)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = p.samples[i * channels + c];
                if (p.depth == 16)
                    raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v));
            }
        return;
    }
    int used = 0;
    std::uint8_t byte = 0;
    for (const std::size_t i : pixels) {
        // Samples fill a byte from its high bits: at depth 2, the values 1, 2, 3 are shifted by 6,
        // 4 and 2 and give 0x6C. Indexing by pixel alone relies on the format allowing just one
        // channel below depth 8.
        byte = static_cast<std::uint8_t>(byte | p.samples[i] << (8 - p.depth - used));
        used += p.depth;
        if (used == 8) {
            raw.push_back(byte);
            byte = 0;
            used = 0;
        }
    }
    // A part-filled last byte is padded with zero bits, so that the next scanline starts on a
    // whole byte.
    if (used > 0)
        raw.push_back(byte);
}

inline std::vector<std::uint8_t> ImageData(const PngPicture& p)
{
    std::vector<std::uint8_t> raw;
    const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * p.width + x; };
    if (!p.interlaced) {
        for (int y = 0; y < p.height; ++y) {
            std::vector<std::size_t> pixels;
            for (int x = 0; x < p.width; ++x)
                pixels.push_back(at(x, y));
            Scanline(raw, p, pixels);
        }
        return raw;
    }
    // The start and step of each Adam7 pass, across and down.
    const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass)
        for (int y = y0[pass]; y < p.height; y += dy[pass]) {
            std::vector<std::size_t> pixels;
            for (int x = x0[pass]; x < p.width; x += dx[pass])
                pixels.push_back(at(x, y));
            // A pass without columns must not leave even a filter byte: a picture 3 pixels wide
            // has nothing in the second pass, which starts at x = 4.
            if (!pixels.empty())
                Scanline(raw, p, pixels);
        }
    return raw;
}

inline std::vector<std::uint8_t> Header(const PngPicture& p)
{
    std::vector<std::uint8_t> ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(p.width));
    Put32(ihdr, static_cast<std::uint32_t>(p.height));
    ihdr.push_back(static_cast<std::uint8_t>(p.depth));
    ihdr.push_back(static_cast<std::uint8_t>(p.colourType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(p.interlaced ? 1 : 0);
    return ihdr;
}

}  // namespace png_builder

// The whole file; idatSplit > 0 spreads the image data over chunks of that size.
inline std::vector<std::uint8_t> BuildPng(const PngPicture& p, std::size_t idatSplit = 0)
{
    using namespace png_builder;
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(out, "IHDR", Header(p));
    if (!p.palette.empty()) {
        std::vector<std::uint8_t> plte;
        for (const auto& entry : p.palette)
            plte.insert(plte.end(), entry.begin(), entry.end());
        Chunk(out, "PLTE", plte);
    }
    if (!p.transparency.empty())
        Chunk(out, "tRNS", p.transparency);
    const std::vector<std::uint8_t> data = Zlib(ImageData(p));
    // Zlib's result is never empty, so the step is above zero and the loop ends. With a split of
    // 10, 25 bytes become chunks of 10, 10 and 5.
    const std::size_t step = idatSplit > 0 ? idatSplit : data.size();
    for (std::size_t at = 0; at < data.size(); at += step)
        Chunk(out, "IDAT", std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                     data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + step))));
    Chunk(out, "IEND", {});
    return out;
}
