// Reading and writing 100-megapixel BMP files, each beside a baseline in the
// same run that only moves the file's bytes with read() or write(). The
// files are made in a temporary folder at the start and removed at the end.

#include "RatioReporter.h"

#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"
#include "core/Exception.h"
#include "core/PixelBuffer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 10000;
constexpr int kHeight = 10000;  // 100 megapixels

// Owns the temporary folder: the constructor makes both input files, and the destructor deletes
// the folder with everything in it, the write benchmarks' output included. It has to outlive the
// benchmark run, which reaches it through the files pointer.
struct TBenchFiles {
    std::filesystem::path dir;
    std::string rgb24;
    std::string pal8;
    std::string writeBmp;
    std::string writeBaseline;

    TBenchFiles()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards
        // holds the real folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "chromaxis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = pattern;
        rgb24 = (dir / "rgb24-100mp.bmp").string();
        pal8 = (dir / "pal8-100mp.bmp").string();
        writeBmp = (dir / "written.bmp").string();
        writeBaseline = (dir / "written-baseline.bmp").string();

        TBitmap picture;
        picture.Create(TPixelFormat::pf24bit, kWidth, kHeight);
        std::uint8_t* bits = picture.Bits();
        // Multiplying by a large odd number and dropping the low 13 bits gives bytes that vary
        // along the raster yet are the same in every run: index 0 gives 0, index 1 gives 187.
        for (std::size_t i = 0; i < picture.ImageSize(); ++i)
            bits[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        WriteBmpFile(picture, rgb24);

        // The writer only makes 24-bit files; the 8-bit one is put together here.
        const std::uint32_t table = 256 * 4;
        // BMP rows are padded to a multiple of four bytes. The width of 10000 already is one, so
        // no padding is written and the image is exactly 100,000,000 bytes; another width may need
        // padding here and in the row loop.
        const std::uint32_t image = static_cast<std::uint32_t>(kWidth) * kHeight;
        std::ofstream out(pal8, std::ios::binary);
        // Writes the low byte first, as BMP fields are little-endian: 1078 in four bytes becomes
        // 36 04 00 00 in hexadecimal.
        auto put = [&out](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.put(static_cast<char>(value >> (8 * i)));
        };
        out.put('B');
        out.put('M');
        // The 14-byte file header and the 40-byte info header make 54 bytes, and the colour table
        // adds 1024, so the pixels start at 1078 and the whole file is 100,001,078 bytes.
        put(54 + table + image, 4);
        put(0, 4);
        put(54 + table, 4);
        put(40, 4);
        put(kWidth, 4);
        // A positive height means the rows are stored bottom-up.
        put(kHeight, 4);
        put(1, 2);
        put(8, 2);
        put(0, 4);
        put(image, 4);
        put(0, 16);
        // Entries are stored blue, green, red, then a spare byte, so entry 1 is written as 3, 2,
        // 1, 0.
        for (int i = 0; i < 256; ++i)
            put(static_cast<std::uint32_t>(i * 0x010203u), 4);
        std::unique_ptr<char[]> row(new char[kWidth]);
        // The pattern shifts from row to row, and the cast keeps the low eight bits: x = 100 in
        // row 10 gives 830 >> 2 = 207.
        for (int r = 0; r < kHeight; ++r) {
            for (int x = 0; x < kWidth; ++x)
                row[x] = static_cast<char>((x * 7 + r * 13) >> 2);
            out.write(row.get(), kWidth);
        }
    }

    ~TBenchFiles()
    {
        // With an error_code, remove_all reports a file system error there and does not throw out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Null until main has made the files. The benchmarks dereference it unchecked, so they may run
// only while main's TBenchFiles is alive.
TBenchFiles* files = nullptr;

// The baseline of every read: the whole file into a freshly allocated buffer.
void ReadWholeFile(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat status {};
        fstat(fd, &status);
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        // Plain new leaves the bytes uninitialised; a vector would zero them first and add that
        // pass to the baseline's time. Allocating inside the loop charges each iteration for its
        // fresh memory, as the bitmap readers are charged for theirs.
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
        std::size_t done = 0;
        // read() may return fewer bytes than asked for, so each call carries on from where the
        // last one stopped.
        while (done < size) {
            const ssize_t n = read(fd, buffer.get() + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        // Nothing uses the bytes, so these two calls keep the compiler from treating the buffer
        // and its contents as dead.
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// A stricter baseline: the buffer asks for huge pages, as the raster does, so
// the page faults that dominate the plain baseline on some machines drop out.
void ReadWholeFileHugePages(benchmark::State& state, const std::string& path)
{
    // The same steps are timed as in ReadWholeFile, so the two baselines differ only in where the
    // buffer comes from.
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat status {};
        fstat(fd, &status);
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        TPixelBuffer buffer(size);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = read(fd, buffer.Data() + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_ReadBaseline_24bit_100MP(benchmark::State& state) { ReadWholeFile(state, files->rgb24); }
void BM_ReadBaselineHugePages_24bit_100MP(benchmark::State& state) { ReadWholeFileHugePages(state, files->rgb24); }

void BM_ReadBmpFile_24bit_100MP(benchmark::State& state)
{
    // The bitmap is made anew in each iteration, so allocating and freeing its raster is timed,
    // like the baseline's buffer.
    for (auto _ : state) {
        TBitmap bitmap;
        ReadBmpFile(files->rgb24, bitmap);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(files->rgb24)));
}

void BM_ReadBaseline_8bit_100MP(benchmark::State& state) { ReadWholeFile(state, files->pal8); }
void BM_ReadBaselineHugePages_8bit_100MP(benchmark::State& state) { ReadWholeFileHugePages(state, files->pal8); }

void BM_ReadAndConvert_8bit_100MP(benchmark::State& state)
{
    for (auto _ : state) {
        TBitmap bitmap;
        PictureInfo info;
        bitmap = ReadBmpAs24Bit(FileSource(files->pal8), kDefaultBudget, info);  // as loading a picture does
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    // The rate counts the bytes of the 8-bit file, not of the larger 24-bit result, so it compares
    // directly with the 8-bit baselines.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(files->pal8)));
}

// The baseline of writing: the same bytes with one write() to the same folder.
void BM_WriteBaseline_24bit_100MP(benchmark::State& state)
{
    // Reading and encoding happen before the timed loop, which leaves only open, write and close
    // to be measured.
    TBitmap picture;
    ReadBmpFile(files->rgb24, picture);
    const std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    for (auto _ : state) {
        // O_TRUNC empties the file, so each iteration writes it from the start. Nothing calls
        // fsync, so the time covers handing the bytes to the kernel, not their arrival on the
        // disk.
        const int fd = open(files->writeBaseline.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_WriteBmpFile_24bit_100MP(benchmark::State& state)
{
    TBitmap picture;
    ReadBmpFile(files->rgb24, picture);
    for (auto _ : state)
        WriteBmpFile(picture, files->writeBmp);
    // The 54 bytes are the headers in front of the raster, which makes this the same byte count as
    // the encoded file in the baseline.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.ImageSize() + 54));
}

// Peak memory of a process that reads the 24-bit file, less that of the same
// process reading nothing, as a share of the raster's size.
void BM_PeakRss_Read24bit_100MP(benchmark::State& state)
{
    // Runs the helper through the shell and parses the two numbers it prints, peak KiB and raster
    // bytes. A separate process is needed because a process's peak never goes down, and this one
    // may already have held whole pictures.
    auto run = [](const std::string& argument) {
        const std::string command = std::string(CHROMAXIS_BMP_PEAK_RSS) + " " + argument;
        FILE* pipe = popen(command.c_str(), "r");
        long kib = 0;
        unsigned long long imageSize = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%ld %llu", &kib, &imageSize) != 2)
            kib = -1;
        if (pipe != nullptr)
            pclose(pipe);
        return std::pair<double, double>(kib * 1024.0, static_cast<double>(imageSize));
    };
    double bare = 0, reading = 0, raster = 0;
    for (auto _ : state) {
        bare = run("").first;
        std::tie(reading, raster) = run(files->rgb24);
    }
    state.counters["baseline_MiB"] = bare / (1 << 20);
    state.counters["peak_MiB"] = reading / (1 << 20);
    state.counters["raster_MiB"] = raster / (1 << 20);
    // Subtracting the bare process leaves what reading added. A result near 1 means little beyond
    // the raster itself was held; a second full copy would bring it near 2.
    state.counters["growth_per_raster"] = (reading - bare) / raster;
}

}  // namespace

// UseRealTime makes the library go by wall time, so waiting for the file counts too. It also
// appends "/real_time" to the reported name, which the pairs in main depend on.
BENCHMARK(BM_ReadBaseline_24bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBaselineHugePages_24bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBmpFile_24bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBaseline_8bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBaselineHugePages_8bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndConvert_8bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBaseline_24bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBmpFile_24bit_100MP)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration will do, as the result is a memory figure and not a time.
BENCHMARK(BM_PeakRss_Read24bit_100MP)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Checked before the files are made, so a mistyped option does not cost the set-up.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        // Declared inside the try block so that its destructor removes the folder before main
        // returns, also when an Exception unwinds through here.
        TBenchFiles made;
        files = &made;
        // Each pair names a benchmark and then its baseline, spelled as the library reports them;
        // renaming a function or dropping UseRealTime means changing the pair as well.
        RatioReporter reporter({
            {"BM_ReadBmpFile_24bit_100MP/real_time", "BM_ReadBaseline_24bit_100MP/real_time"},
            {"BM_ReadBmpFile_24bit_100MP/real_time", "BM_ReadBaselineHugePages_24bit_100MP/real_time"},
            {"BM_ReadAndConvert_8bit_100MP/real_time", "BM_ReadBaseline_8bit_100MP/real_time"},
            {"BM_ReadAndConvert_8bit_100MP/real_time", "BM_ReadBaselineHugePages_8bit_100MP/real_time"},
            {"BM_WriteBmpFile_24bit_100MP/real_time", "BM_WriteBaseline_24bit_100MP/real_time"},
        });
        benchmark::RunSpecifiedBenchmarks(&reporter);
        files = nullptr;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
