#pragma once

// WebP files made with libwebp's own encoders, and its plain decode to
// compare with.

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using WebpBytes = std::vector<std::uint8_t>;

// Width x height pixels of Blue, Green, Red (and Alpha when channels is 4):
// smooth ramps with noise, so a lossy encoder has both edges and flat parts.
inline WebpBytes WebpTestPixels(int width, int height, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    WebpBytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<std::uint8_t>(x * 7 + random() % 16));
            pixels.push_back(static_cast<std::uint8_t>(y * 5 + seed));
            pixels.push_back(static_cast<std::uint8_t>((x + y) * 3 + random() % 64));
            // Never 0, which an encoder may change the colours under, nor 255.
            if (channels == 4)
                pixels.push_back(static_cast<std::uint8_t>(1 + (x * 11 + y * 13 + random() % 8) % 254));
        }
    return pixels;
}

inline WebpBytes Taken(std::uint8_t* output, std::size_t size)
{
    WebpBytes bytes(output, output + size);
    WebPFree(output);
    return bytes;
}

// Lossless files keep every colour, also under alpha; lossy ones give what
// WebPDecodeBGR gives.
inline WebpBytes EncodeWebp(const WebpBytes& pixels, int width, int height, int channels, bool lossless)
{
    std::uint8_t* output = nullptr;
    std::size_t size = 0;
    const std::uint8_t* in = pixels.data();
    if (lossless)
        size = channels == 4 ? WebPEncodeLosslessBGRA(in, width, height, 4 * width, &output)
                             : WebPEncodeLosslessBGR(in, width, height, 3 * width, &output);
    else
        size = channels == 4 ? WebPEncodeBGRA(in, width, height, 4 * width, 75, &output)
                             : WebPEncodeBGR(in, width, height, 3 * width, 75, &output);
    EXPECT_GT(size, 0u) << "libwebp did not encode";
    return Taken(output, size);
}

// The library's plain decode, Blue, Green, Red.
inline WebpBytes PlainDecodeWebp(const WebpBytes& file)
{
    int width = 0, height = 0;
    std::uint8_t* output = WebPDecodeBGR(file.data(), file.size(), &width, &height);
    EXPECT_NE(output, nullptr) << "libwebp did not decode";
    return output ? Taken(output, std::size_t{3} * width * height) : WebpBytes{};
}

// Only the colour channels of Blue, Green, Red, Alpha pixels.
inline WebpBytes WithoutAlpha(const WebpBytes& bgra)
{
    WebpBytes bgr;
    for (std::size_t i = 0; i < bgra.size(); i += 4)
        bgr.insert(bgr.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
    return bgr;
}

// An animation of full-canvas lossless frames, Blue, Green, Red, Alpha, by
// libwebp's animation encoder, which keeps the first whole.
inline WebpBytes EncodeAnimation(const std::vector<WebpBytes>& frames, int width, int height)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;
    int timestamp = 0;
    for (const WebpBytes& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        WebPPictureImportBGRA(&picture, frame.data(), 4 * width);
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    WebPAnimEncoderDelete(encoder);
    WebpBytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

// Files put together by libwebp's muxer: encoded pictures as frames at an
// offset on a canvas, or a still picture with a colour profile in front.
struct WebpFrame {
    WebpBytes file;  // a still WebP file
    int x = 0, y = 0;  // even
};

inline WebpBytes MuxAnimation(const std::vector<WebpFrame>& frames, int canvasWidth, int canvasHeight)
{
    WebPMux* mux = WebPMuxNew();
    for (const WebpFrame& frame : frames) {
        WebPMuxFrameInfo info{};
        info.bitstream = {frame.file.data(), frame.file.size()};
        info.x_offset = frame.x;
        info.y_offset = frame.y;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_BLEND;
        EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
    }
    const WebPMuxAnimParams params{0xFF20A040u, 0};  // a background colour the reader leaves unpainted
    EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    EXPECT_EQ(WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight), WEBP_MUX_OK);
    WebPData data;
    WebPDataInit(&data);
    EXPECT_EQ(WebPMuxAssemble(mux, &data), WEBP_MUX_OK);
    WebPMuxDelete(mux);
    WebpBytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

// A still picture with a metadata chunk ("ICCP", "EXIF", "XMP ") added by the muxer.
inline WebpBytes WithChunk(const WebpBytes& still, const char* fourcc, const WebpBytes& payload)
{
    const WebPData image{still.data(), still.size()};
    WebPMux* mux = WebPMuxCreate(&image, 1);
    const WebPData chunk{payload.data(), payload.size()};
    EXPECT_EQ(WebPMuxSetChunk(mux, fourcc, &chunk, 1), WEBP_MUX_OK);
    WebPData data;
    WebPDataInit(&data);
    EXPECT_EQ(WebPMuxAssemble(mux, &data), WEBP_MUX_OK);
    WebPMuxDelete(mux);
    WebpBytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

inline WebpBytes WithProfile(const WebpBytes& still, const WebpBytes& profile)
{
    return WithChunk(still, "ICCP", profile);
}
