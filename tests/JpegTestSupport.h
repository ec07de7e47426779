#pragma once

// JPEG files made with libjpeg-turbo's compressor, and its own plain decode
// of them, to compare the reader with.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

struct JpegRecipe {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE input = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;  // the file's colour space
    int hSampling = 2, vSampling = 2;  // of the first component
    bool progressive = false;
    int restartRows = 0;
    bool scanPerComponent = false;  // sequential, but one scan for each component
    bool arithmetic = false;  // arithmetic coding rather than Huffman
};

// A smooth picture with some edges, channels differing, so upsampling and
// colour conversion both show.
inline std::vector<std::uint8_t> JpegInput(const JpegRecipe& r, int components)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < components; ++c)
                pixels.push_back(static_cast<std::uint8_t>((x * (7 + 5 * c) + y * (3 + 11 * c) + ((x / 5 + y / 3) % 2) * 90) % 256));
    return pixels;
}

inline int ComponentsOf(J_COLOR_SPACE input)
{
    return input == JCS_GRAYSCALE ? 1 : input == JCS_CMYK ? 4 : 3;
}

// `pixels` (rows of the recipe's input components, top first) as
// libjpeg-turbo's compressor writes them by the recipe at `quality`.
inline std::vector<std::uint8_t> EncodeJpeg(const JpegRecipe& r, const std::vector<std::uint8_t>& pixels, int quality = 85)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const int components = ComponentsOf(r.input);
    cinfo.image_width = static_cast<JDIMENSION>(r.width);
    cinfo.image_height = static_cast<JDIMENSION>(r.height);
    cinfo.input_components = components;
    cinfo.in_color_space = r.input;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, r.stored);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = r.hSampling;
    cinfo.comp_info[0].v_samp_factor = r.vSampling;
    for (int c = 1; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (r.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_scan_info scans[MAX_COMPONENTS]{};
    if (r.scanPerComponent) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            scans[c].comps_in_scan = 1;
            scans[c].component_index[0] = c;
            scans[c].Se = 63;
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = cinfo.num_components;
    }
    cinfo.restart_in_rows = r.restartRows;
    cinfo.arith_code = r.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * r.width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// The recipe's own picture (JpegInput), compressed.
inline std::vector<std::uint8_t> MakeJpeg(const JpegRecipe& r)
{
    return EncodeJpeg(r, JpegInput(r, ComponentsOf(r.input)));
}

// libjpeg-turbo's plain decode with every default: RGB (or grey) rows, or
// the given colour space's (JCS_CMYK).
inline std::vector<std::uint8_t> PlainDecode(const std::vector<std::uint8_t>& file, int& components,
                                             J_COLOR_SPACE out = JCS_UNKNOWN)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    if (out != JCS_UNKNOWN)
        cinfo.out_color_space = out;
    jpeg_start_decompress(&cinfo);
    components = cinfo.output_components;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}
