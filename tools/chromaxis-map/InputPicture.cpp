#include "InputPicture.h"

#include "MapToolError.h"
#include "MapToolOptions.h"
#include "OutputFile.h"

#include "bmp/BmpByteSource.h"
#include "bmp/BmpInfo.h"
#include "bmp/BmpRows.h"
#include "bmp/ReadBmp.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "bmp/WriteBmpRowsAs24Bit.h"
#include "bmpcount/CountBmp.h"
#include "formats/BitmapSink.h"
#include "formats/ByteSource.h"
#include "formats/DetectFormat.h"
#include "formats/ReadJpeg.h"
#include "formats/ReadPng.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// The rest of a stream, for the BMP reader, which reads where the header points.
std::vector<std::uint8_t> ReadRest(ByteSource& source)
{
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        bytes.resize(std::max<std::size_t>(bytes.size() * 2, 1 << 16));
        const std::size_t got = source.Read(std::span(bytes).subspan(used));
        used += got;
        if (used < bytes.size())
            break;
    }
    bytes.resize(used);
    return bytes;
}

bool Streamed(PictureFormat format)
{
    return format == PictureFormat::Png || format == PictureFormat::Jpeg;
}

// Anything that is not PNG or JPEG goes to the BMP reader, whose reasons
// say what is wrong with it (an empty file included).
PictureFormat FormatOf(const TFileSource& file)
{
    std::array<std::uint8_t, kFormatSignatureBytes> first{};
    const std::size_t got = file.ReadAt(0, first.data(), first.size());
    return DetectFormat(std::span<const std::uint8_t>(first.data(), got));
}

void ReadRows(PictureFormat format, ByteSource& source, RowSink& sink)
{
    if (format == PictureFormat::Png)
        ReadPng(source, kMapToolBudget, sink);
    else
        ReadJpeg(source, kMapToolBudget, sink);
}

// Why a BMP picture that was read is not the whole picture, or "" when it is.
std::string Damage(bool empty, const TPixelDataExtent& extent)
{
    if (empty)
        return "empty file, no picture";
    if (!extent.cutShort)
        return "";
    if (extent.needed == 0)
        return "pixel data cut short (the RLE data end after " + std::to_string(extent.held)
               + " bytes, before the end-of-picture marker)";
    return "pixel data cut short (" + std::to_string(extent.held) + " of " + std::to_string(extent.needed) + " bytes)";
}

void CheckDamage(const std::string& shown, bool empty, const TPixelDataExtent& extent, bool lenient, std::ostream& warnings)
{
    const std::string damage = Damage(empty, extent);
    if (damage.empty())
        return;
    if (!lenient)
        throw EMapTool(shown, damage);
    warnings << "chromaxis-map: " << shown << ": warning: " << damage << "; taken as it is (--lenient)\n";
}

// Runs the reading, giving the readers' failures as "FILE: reason".
template <typename Read>
void Guarded(const std::string& shown, Read&& read)
{
    try {
        read();
    } catch (const EOutOfResources&) {
        throw EMapTool(shown, "out of memory");
    } catch (const std::bad_alloc&) {
        throw EMapTool(shown, "out of memory");
    } catch (const EMapTool&) {
        throw;
    } catch (const Exception& e) {
        // The readers' reasons are English already: "cannot be opened: why".
        throw EMapTool(shown, e.Message());
    }
}

class CountingSink final : public RowSink {
public:
    explicit CountingSink(TInputCounts& result) : result_(result) {}

    void Begin(const PictureInfo& info) override
    {
        result_.width = info.width;
        result_.height = info.height;
    }

    void Row(int, std::span<const std::uint8_t> bgr) override
    {
        result_.counts.AddPixels(bgr.data(), bgr.size() / 3, 3);
    }

private:
    TInputCounts& result_;
};

}  // namespace

TInputCounts CountInput(const std::string& input, int x, int y, bool lenient, std::ostream& warnings)
{
    const std::string shown = ShownName(input, false);
    TInputCounts result{"", 0, 0, TExactCounts(x, y)};
    TBmpCount bmp{{}, {}, TExactCounts(x, y)};
    PictureFormat format = PictureFormat::Bmp;
    Guarded(shown, [&] {
        CountingSink sink(result);
        if (input == kStandardStream) {
            DescriptorSource in(STDIN_FILENO);
            format = DetectFormat(in);
            if (Streamed(format)) {
                ReadRows(format, in, sink);
                return;
            }
            const std::vector<std::uint8_t> bytes = ReadRest(in);
            bmp = CountBmp(TMemorySource(bytes), x, y, kBmpMaxPixels);
        } else {
            const TFileSource file(input);
            format = FormatOf(file);
            if (Streamed(format)) {
                DescriptorSource in(file.Descriptor());
                ReadRows(format, in, sink);
                return;
            }
            bmp = CountBmp(file, x, y, kBmpMaxPixels);
        }
        format = PictureFormat::Bmp;
    });
    result.format = FormatName(format);
    if (format != PictureFormat::Bmp)
        return result;
    const TBmpInfo& info = bmp.info;
    CheckDamage(shown, info.Pixels() == 0, PixelDataExtent(info, bmp.rowsRead), lenient, warnings);
    result.width = info.width;
    result.height = info.height;
    result.counts = std::move(bmp.counts);
    return result;
}

namespace {

TBitmap ReadInputPicture(const std::string& input, bool lenient, std::ostream& warnings)
{
    const std::string shown = ShownName(input, false);
    TBitmap picture;
    TPixelDataExtent extent;
    bool bmp = true;
    Guarded(shown, [&] {
        BitmapSink sink;
        if (input == kStandardStream) {
            DescriptorSource in(STDIN_FILENO);
            const PictureFormat format = DetectFormat(in);
            if (Streamed(format)) {
                ReadRows(format, in, sink);
                picture = std::move(sink.Bitmap());
                bmp = false;
                return;
            }
            ReadBmpAs24Bit(ReadRest(in), picture, &extent);
            return;
        }
        {
            const TFileSource file(input);
            if (const PictureFormat format = FormatOf(file); Streamed(format)) {
                DescriptorSource in(file.Descriptor());
                ReadRows(format, in, sink);
                picture = std::move(sink.Bitmap());
                bmp = false;
                return;
            }
        }
        ReadBmpFileAs24BitWithExtent(input, picture, extent);
    });
    if (bmp)
        CheckDamage(shown, picture.Empty(), extent, lenient, warnings);
    return picture;
}

// A BMP file that is not empty, open with its headers read; none for
// anything else, which the whole reading deals with.
struct TOpenBmp {
    std::unique_ptr<TFileSource> file;
    TBmpInfo info;
};

std::optional<TOpenBmp> OpenBmpFile(const std::string& input)
{
    std::optional<TOpenBmp> bmp;
    Guarded(ShownName(input, false), [&] {
        auto file = std::make_unique<TFileSource>(input);
        if (file->Size() == 0 || FormatOf(*file) != PictureFormat::Bmp)
            return;
        TBmpInfo info = ProbeBmp(*file);
        bmp = TOpenBmp{std::move(file), std::move(info)};
    });
    return bmp;
}

void StreamBmp(const std::string& input, const TOpenBmp& bmp, const std::string& output, bool lenient,
               std::ostream& warnings)
{
    const std::string shown = ShownName(input, false);
    const TBmpInfo& info = bmp.info;
    // Known from the headers alone: a cut picture is refused before anything is written.
    if (!info.Rle())
        CheckDamage(shown, false, PixelDataExtent(info, StraightRowsHeld(info)), lenient, warnings);
    WriteOutput(output, [&](int fd) {
        TBmpRowsRead rows;
        try {
            rows = WriteBmpRowsAs24Bit(info, *bmp.file, fd);
        } catch (const EBmpWriteError&) {
            throw;
        } catch (const EOutOfResources&) {
            throw;
        } catch (const Exception& e) {
            throw EMapTool(shown, e.Message());  // reading the input failed
        }
        // RLE data say whether they run out only at their end; the output is then not kept.
        if (info.Rle())
            CheckDamage(shown, false, PixelDataExtent(info, rows), lenient, warnings);
    });
}

}  // namespace

void ConvertInput(const std::string& input, const std::string& output, bool lenient, std::ostream& warnings)
{
    if (input != kStandardStream && !NamesPng(output) && TOutputFile::Replaces(output)) {
        if (const std::optional<TOpenBmp> bmp = OpenBmpFile(input)) {
            StreamBmp(input, *bmp, output, lenient, warnings);
            return;
        }
    }
    WritePicture(output, ReadInputPicture(input, lenient, warnings));
}
