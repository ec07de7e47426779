// The window's two slow steps on a 24-megapixel photo, each against a
// baseline in the same run: showing it (reading the JPEG file into the
// source raster as a drop or the command line does, and painting the part
// of the view the window shows) against libjpeg-turbo decoding the same
// bytes alone; and counting it as Analyse does (off the interface thread,
// the map then put in view) against one pass that sums every byte.
#include "BenchJpeg.h"
#include "RatioReporter.h"

#include "analysis/MapSide.h"
#include "analysis/PrepareDistributionMap.h"
#include "picture/LoadPicture.h"
#include "picture/MapAnalysis.h"
#include "ui/TImage.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// What the window's view shows of a large picture at its designed size.
const QRect kShownPart(0, 0, 460, 330);

const std::vector<std::uint8_t>& Jpeg()
{
    static const std::vector<std::uint8_t> file = EncodeJpeg(JpegRecipe{kWidth, kHeight}, PhotoLikeRgb(kWidth, kHeight), 90);
    return file;
}

const std::string& JpegPath()
{
    static const std::string path = [] {
        const std::string name = (std::filesystem::temp_directory_path() / "chromaxis-window-bench.jpg").string();
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(Jpeg().data()),
                                                    static_cast<std::streamsize>(Jpeg().size()));
        return name;
    }();
    return path;
}

void SetThroughput(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void BM_PlainDecode(benchmark::State& state)
{
    std::vector<std::uint8_t> picture;
    for (auto _ : state) {
        PlainDecode(Jpeg(), picture);
        benchmark::DoNotOptimize(picture.data());
    }
    SetThroughput(state);
}

// Read as a dropped file is, into fresh rasters, and the shown part painted.
void BM_ShowPhoto(benchmark::State& state)
{
    const std::string& path = JpegPath();
    TImage view;
    view.SetAutoSize(true);
    for (auto _ : state) {
        TBitmap source, map;
        LoadPictureFile(path, source, map, view);
        const QPixmap shown = view.grab(kShownPart);
        benchmark::DoNotOptimize(shown.cacheKey());
    }
    SetThroughput(state);
}

const TBitmap& Photo()
{
    static const TBitmap photo = [] {
        TBitmap source, map;
        TImage view;
        LoadPictureFile(JpegPath(), source, map, view);
        return source;
    }();
    return photo;
}

void BM_SumEveryByte(benchmark::State& state)
{
    const TBitmap& photo = Photo();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (int r = 0; r < photo.Height(); ++r) {
            const std::uint8_t* row = photo.ScanLine(r);
            for (std::size_t i = 0; i < std::size_t{3} * kWidth; ++i)
                sum += row[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    SetThroughput(state);
}

// Analyse as the window runs it: counted on its own thread, the map then
// drawn and put in view.
void BM_Analyse(benchmark::State& state, MapPlanes planes)
{
    TBitmap* source = new TBitmap(Photo());
    TBitmap* map = new TBitmap;
    PrepareDistributionMap(*map);
    TImage view;
    TMapCounts kept;
    kept.Scale = CountScale::Log;
    TMapAnalysis analysis({});
    analysis.SetPatience(std::chrono::hours(1));
    for (auto _ : state) {
        analysis.Run(source, map, planes, Channel::Red, kept, view);
        benchmark::DoNotOptimize(view.Picture().Bits());
    }
    SetThroughput(state);
    delete source;
    delete map;
}

BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ShowPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SumEveryByte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Analyse, channels, MapPlanes{})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Analyse, chroma, MapPlanes{Plane::Cb, Plane::Cr})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Analyse, lab, MapPlanes{Plane::LabA, Plane::LabB})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    // No display needed: the view paints into memory.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The photo made, written and read once before anything is timed.
    JpegPath();
    Photo();
    RatioReporter reporter({{"BM_ShowPhoto/iterations:10/real_time", "BM_PlainDecode/iterations:10/real_time"},
                            {"BM_Analyse/channels/iterations:10/real_time", "BM_SumEveryByte/iterations:10/real_time"},
                            {"BM_Analyse/chroma/iterations:10/real_time", "BM_SumEveryByte/iterations:10/real_time"},
                            {"BM_Analyse/lab/iterations:10/real_time", "BM_SumEveryByte/iterations:10/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove(JpegPath());
    return 0;
}
