// Writes the seed files for the WebP fuzz target into fuzz-seeds-webp/, each
// made by libwebp's own encoders from small computed pictures. Build and run
// it from this folder:
//   g++ -std=c++20 make-webp-seeds.cpp $(pkg-config --cflags --libs libwebp libwebpmux) -lgtest \
//       -o /tmp/make-webp-seeds
//   /tmp/make-webp-seeds
// Files found by fuzzing are added beside them by hand and listed in README.md.
#include "../WebpTestSupport.h"

#include <fstream>
#include <string>

namespace {

void Save(const std::string& name, const WebpBytes& bytes)
{
    std::ofstream("fuzz-seeds-webp/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main()
{
    const WebpBytes rgb = WebpTestPixels(13, 9, 3, 1);
    const WebpBytes rgba = WebpTestPixels(13, 9, 4, 2);
    const WebpBytes lossy = EncodeWebp(rgb, 13, 9, 3, false);
    Save("lossy.webp", lossy);
    Save("lossless.webp", EncodeWebp(rgb, 13, 9, 3, true));
    Save("lossy-alpha.webp", EncodeWebp(rgba, 13, 9, 4, false));
    Save("lossless-alpha.webp", EncodeWebp(rgba, 13, 9, 4, true));
    Save("animated.webp", EncodeAnimation({WebpTestPixels(8, 6, 4, 3), WebpTestPixels(8, 6, 4, 4)}, 8, 6));
    Save("animated-offset.webp", MuxAnimation({{EncodeWebp(WebpTestPixels(4, 2, 4, 5), 4, 2, 4, true), 2, 2},
                                               {EncodeWebp(WebpTestPixels(8, 6, 3, 6), 8, 6, 3, false), 0, 0}},
                                              8, 6));
    Save("extended-profile.webp", WithProfile(lossy, WebpBytes(40, 0x5A)));
    Save("cut-short.webp", WebpBytes(lossy.begin(), lossy.end() - 16));
    return 0;
}
