#pragma once

// The JPEG benchmarks' pieces: a photo-like picture (made into a JPEG with
// the tests' EncodeJpeg: libjpeg-turbo's defaults, YCbCr at 4:2:0,
// baseline), and the plain decode the benchmarks measure against.

#include "tests/JpegTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

// Smooth shading, soft edges and slow ripples, as a photograph has, but no
// noise: quality 90 keeps it at a photograph's size per pixel.
inline std::vector<std::uint8_t> PhotoLikeRgb(int width, int height)
{
    std::vector<float> waveX(width), waveY(height), grainX(width), grainY(height);
    for (int x = 0; x < width; ++x) {
        waveX[x] = std::sin(x / 97.0f) + 0.5f * std::sin(x / 13.0f);
        grainX[x] = std::sin(x / 2.3f) + std::sin(x / 5.9f);
    }
    for (int y = 0; y < height; ++y) {
        waveY[y] = std::cos(y / 71.0f) + 0.5f * std::sin(y / 17.0f);
        grainY[y] = std::sin(y / 3.1f) + std::sin(y / 7.3f);
    }
    std::vector<std::uint8_t> rgb(std::size_t{3} * width * height);
    std::uint8_t* p = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            const float dx = x - 0.4f * width, dy = y - 0.45f * height;
            const float disc = dx * dx + dy * dy < 0.09f * height * height ? 60.0f : 0.0f;
            // Fine texture (foliage, fabric) over the shading.
            const float shade = waveX[x] * waveY[y] + 0.4f * grainX[x] * grainY[y];
            p[0] = static_cast<std::uint8_t>(std::clamp(40.0f + x * 160.0f / width + 30.0f * shade + disc, 0.0f, 255.0f));
            p[1] = static_cast<std::uint8_t>(std::clamp(60.0f + y * 140.0f / height + 25.0f * waveX[x], 0.0f, 255.0f));
            p[2] = static_cast<std::uint8_t>(std::clamp(200.0f - (x + y) * 150.0f / (width + height) + 20.0f * waveY[y] - disc, 0.0f, 255.0f));
        }
    return rgb;
}

// The baseline: libjpeg's plain decode into one buffer for the whole picture.
inline void PlainDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& picture)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{3} * cinfo.output_width;
    picture.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}
