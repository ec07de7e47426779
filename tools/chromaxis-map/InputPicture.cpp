#include "InputPicture.h"

#include "MapToolError.h"
#include "OutputFile.h"

#include "formats/OpenPicture.h"

#include "analysis/CountsFile.h"
#include "MapToolOptions.h"

#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <ostream>

namespace {

// Why a BMP picture that was read is not the whole picture, or "" when it is.
std::string Damage(bool empty, const TPixelDataExtent& extent)
{
    if (empty)
        return "empty file, no picture";
    // The window reads such runs clipped; a count of them would count pixels the data do not place.
    if (!extent.overrun.empty())
        return extent.overrun;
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
    Say(warnings) << shown << ": warning: " << damage << "; taken as it is (--lenient)\n";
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
    } catch (const EMoreThanOnePicture&) {
        throw;  // says which input itself
    } catch (const EOverBudget& e) {
        // Only lifting the pixel limit lifts the width limit: no other --max-pixels does.
        const char* remedy = e.Kind() == BudgetKind::Memory ? "; --max-memory changes it"
                             : e.Kind() == BudgetKind::Width ? "; only --max-pixels 0 lifts it"
                                                             : "; --max-pixels changes it";
        throw EMapTool(shown, e.Message() + remedy);
    } catch (const Exception& e) {
        // The readers' reasons are English already: "cannot be opened: why".
        throw EMapTool(shown, e.Message());
    }
}

void StreamBmp(const std::string& shown, PictureInput& input, const PixelBudget& budget, const PictureInfo& info,
               const std::string& output, bool lenient, std::ostream& warnings)
{
    // Known from the headers alone: a cut picture is refused before anything is written.
    if (!info.rle)
        CheckDamage(shown, false, info.extent, lenient, warnings);
    WriteOutput(output, [&](int fd) {
        PictureInfo read;
        try {
            read = WriteBmpAs24Bit(input, budget, fd);
        } catch (const EBmpWriteError&) {
            throw;
        } catch (const EOutOfResources&) {
            throw;
        } catch (const Exception& e) {
            throw EMapTool(shown, e.Message());  // reading the input failed
        }
        // RLE data say whether they run out only at their end; the output is then not kept.
        if (info.rle)
            CheckDamage(shown, false, read.extent, lenient, warnings);
    });
}

}  // namespace

TInputCounts CountInput(const std::string& input, const MapPlanes& planes, const PixelBudget& budget, bool lenient,
                        std::ostream& warnings, const std::function<void(TInputCounts&)>& eachPicture, bool skipTransparent)
{
    const std::string shown = ShownName(input, false);
    TInputCounts result{{}, TExactCounts(planes)};
    std::unique_ptr<ByteSource> source;
    Guarded(shown, [&] {
        if (input == kStandardStream)
            source = std::make_unique<FileSource>(STDIN_FILENO, FileSource::Stream{});
        else
            source = std::make_unique<FileSource>(input);
        if (CountsFileKindOf(source->Peek(kCountsSignatureBytes)) != CountsFileKind::None) {
            AddCountsFile(*source, result.counts);
            result.countsFile = true;
        }
    });
    if (result.countsFile)
        return result;
    // One picture, or each of a stream's pictures in turn.
    std::optional<PictureInput> picture;
    Guarded(shown, [&] { picture.emplace(std::move(source)); });
    for (bool more = true; more;) {
        PictureInfo read;
        const bool empty = picture->Empty();
        Guarded(shown, [&] {
            read = CountPicture(*picture, budget, result.counts, skipTransparent);
            if (!eachPicture)
                picture->CheckNothingFollows();
        });
        result.info = read;
        result.skipped = read.skipped;
        result.info.format = result.info.format == PictureFormat::Unknown ? PictureFormat::Bmp : result.info.format;
        if (result.info.format == PictureFormat::Bmp)
            CheckDamage(shown, empty, read.extent, lenient, warnings);
        if (!eachPicture)
            break;
        // This picture is counted whatever follows it.
        eachPicture(result);
        Guarded(shown, [&] { more = picture->NextPicture(); });
        if (more)
            result.counts = TExactCounts(planes);
    }
    return result;
}

void ConvertInput(const std::string& input, const std::string& output, const PixelBudget& budget, bool lenient,
                  std::ostream& warnings)
{
    const std::string shown = ShownName(input, false);
    TBitmap picture;
    PictureInfo read;
    bool empty = false;
    bool streamed = false;
    Guarded(shown, [&] {
        PictureInput opened(input);
        empty = opened.Empty();
        // A BMP file going to a BMP file replaced whole: a few rows at a time.
        if (opened.IsFile() && !empty && opened.Format() == PictureFormat::Bmp && !NamesPng(output) &&
            TOutputFile::Replaces(output)) {
            const PictureInfo info = ProbeBmpWithin(opened.Seekable(budget), budget);
            streamed = true;
            StreamBmp(shown, opened, budget, info, output, lenient, warnings);
            return;
        }
        picture = ReadPictureAs24Bit(opened, budget, read);
        opened.CheckNothingFollows();
    });
    if (streamed)
        return;
    if (read.format == PictureFormat::Bmp || empty)
        CheckDamage(shown, empty, read.extent, lenient, warnings);
    WritePicture(output, picture);
}
