/*
 * Turns a named input or an open byte source into cell counts, a whole bitmap or a converted
 * 24-bit file. Counting goes through CountSource, which adds a counts file directly or counts
 * pictures one at a time; whole reads go through ReadWhole; ConvertInput chooses between copying a
 * BMP in rows and reading everything first. All three share CheckDamage, so a refusal and a
 * lenient warning give the same reasons. Failures leave as exceptions, except from ConvertInput,
 * which has Attempt report them and returns false.
 */
#include "InputPicture.h"

#include "MapToolError.h"
#include "OutputFile.h"

#include "formats/OpenPicture.h"

#include "analysis/CountsFile.h"
#include "MapToolOptions.h"

#include <unistd.h>

#include <memory>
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
    // A needed size of 0 stands for RLE data, whose end only a marker tells. Otherwise 120 bytes
    // held of 300 needed gives "pixel data cut short (120 of 300 bytes)".
    if (extent.needed == 0)
        return "pixel data cut short (the RLE data end after " + std::to_string(extent.held)
               + " bytes, before the end-of-picture marker)";
    return "pixel data cut short (" + std::to_string(extent.held) + " of " + std::to_string(extent.needed) + " bytes)";
}

// Returns quietly when there is no damage. Otherwise it throws, or when lenient writes one warning
// and lets the caller go on with the pixels it has.
void CheckDamage(const std::string& shown, bool empty, const TPixelDataExtent& extent, bool lenient, std::ostream& warnings)
{
    const std::string damage = Damage(empty, extent);
    if (damage.empty())
        return;
    if (!lenient)
        throw EMapTool(shown, damage);
    Say(warnings) << shown << ": warning: " << damage << "; taken as it is (--lenient)\n";
}

// Copies the BMP while reading it. `info` is the earlier probe of the headers, while `read` is
// what the copy itself found. The check sits inside the callback so that its exception passes
// through WriteOutput before the output is finished.
void StreamBmp(const std::string& shown, PictureInput& input, const PixelBudget& budget, const PictureInfo& info,
               const std::string& output, bool lenient, std::ostream& warnings)
{
    WriteOutput(output, [&](int fd) {
        const PictureInfo read = WriteBmpAs24Bit(input, budget, fd);
        // RLE data say whether they run out only at their end; the output is then not kept.
        if (info.rle)
            CheckDamage(shown, false, read.extent, lenient, warnings);
    });
}

// The opened picture read whole; what a stream held goes with `opened`
// before anything is written.
TBitmap ReadWhole(const std::string& shown, std::optional<PictureInput>& opened, const PixelBudget& budget, bool lenient,
                  std::ostream& warnings, PictureInfo& info)
{
    // Asked now, because `opened` is already reset when the damage is checked.
    const bool empty = opened->Empty();
    TBitmap picture = ReadPictureAs24Bit(*opened, budget, info);
    opened->CheckNothingFollows();
    opened.reset();
    if (info.format == PictureFormat::Bmp || empty)
        CheckDamage(shown, empty, info.extent, lenient, warnings);
    return picture;
}

// The Stream tag marks standard input as a source that may hold several pictures; a named input is
// opened by its path.
std::unique_ptr<ByteSource> OpenInput(const std::string& input)
{
    if (input == kStandardStream)
        return std::make_unique<FileSource>(STDIN_FILENO, FileSource::Stream{});
    return std::make_unique<FileSource>(input);
}

void CountSource(std::unique_ptr<ByteSource> source, const std::string& shown, TInputCounts& result,
                 const PixelBudget& budget, bool lenient, std::ostream& warnings,
                 const std::function<void(TInputCounts&)>& eachPicture, bool skipTransparent)
{
    // `result` may be reused from an earlier input, so its other fields are reset here. The counts
    // are only added to and must come in empty.
    result.info = {};
    result.countsFile = false;
    result.skipped = 0;
    // The first bytes decide, not the name. A counts file ends the work here, without a call to
    // eachPicture.
    if (CountsFileKindOf(source->Peek(kCountsSignatureBytes)) != CountsFileKind::None) {
        AddCountsFile(*source, result.counts);
        result.countsFile = true;
        return;
    }
    // One picture, or each of a stream's pictures in turn.
    PictureInput picture(std::move(source));
    for (bool more = true; more;) {
        const bool empty = picture.Empty();
        const PictureInfo read = CountPicture(picture, budget, result.counts, skipTransparent);
        // Without a callback only a single picture is accepted, so further data is refused here
        // and the loop ends below. With one, NextPicture looks for more instead.
        if (!eachPicture)
            picture.CheckNothingFollows();
        result.info = read;
        result.skipped = read.skipped;
        // Checked before the callback runs, so a damaged picture that is refused is never handed
        // on.
        if (result.info.format == PictureFormat::Bmp)
            CheckDamage(shown, empty, read.extent, lenient, warnings);
        if (!eachPicture)
            break;
        // This picture is counted whatever follows it.
        eachPicture(result);
        more = picture.NextPicture();
        // Cleared only when another picture follows. After a stream of three, the table was
        // cleared twice and still holds the third picture's counts.
        if (more)
            result.counts.Clear();
    }
}

}  // namespace

TInputCounts CountInput(const std::string& input, const MapPlanes& planes, const PixelBudget& budget, bool lenient,
                        std::ostream& warnings, const std::function<void(TInputCounts&)>& eachPicture, bool skipTransparent)
{
    return CountInput(OpenInput(input), ShownName(input, false), planes, budget, lenient, warnings, eachPicture,
                      skipTransparent);
}

TInputCounts CountInput(std::unique_ptr<ByteSource> source, const std::string& shown, const MapPlanes& planes,
                        const PixelBudget& budget, bool lenient, std::ostream& warnings,
                        const std::function<void(TInputCounts&)>& eachPicture, bool skipTransparent)
{
    // The table is built for the given planes and starts empty, as CountSource needs.
    TInputCounts result{{}, TExactCounts(planes)};
    CountSource(std::move(source), shown, result, budget, lenient, warnings, eachPicture, skipTransparent);
    return result;
}

void CountInput(const std::string& input, TInputCounts& read, const PixelBudget& budget, bool lenient,
                std::ostream& warnings, const std::function<void(TInputCounts&)>& eachPicture, bool skipTransparent)
{
    CountSource(OpenInput(input), ShownName(input, false), read, budget, lenient, warnings, eachPicture, skipTransparent);
}

TBitmap ReadWholeInput(const std::string& input, const PixelBudget& budget, bool lenient, std::ostream& warnings,
                       PictureInfo& info)
{
    std::optional<PictureInput> opened(std::in_place, input);
    return ReadWhole(ShownName(input, false), opened, budget, lenient, warnings, info);
}

TBitmap ReadWholeInput(std::unique_ptr<ByteSource> source, const std::string& shown, const PixelBudget& budget,
                       bool lenient, std::ostream& warnings, PictureInfo& info)
{
    std::optional<PictureInput> opened(std::in_place, std::move(source));
    return ReadWhole(shown, opened, budget, lenient, warnings, info);
}

bool ConvertInput(const std::string& input, const std::string& output, const PixelBudget& budget, bool lenient,
                  std::ostream& err, const TCellMask* mask)
{
    const std::string shown = ShownName(input, false);
    std::optional<PictureInput> opened;
    std::optional<PictureInfo> streamed;
    TBitmap picture;
    // Reading, copying and writing run in separate Attempts, each with its own place, so a failure
    // is laid to the input or the output it concerns.
    const bool read = Attempt(err, TFailurePlace::Reading(input), [&] {
        opened.emplace(input);
        // A BMP file going to a BMP file replaced whole: a few rows at a time.
        if (mask == nullptr && opened->IsFile() && !opened->Empty() && opened->Format() == PictureFormat::Bmp &&
            !NamesPng(output) && TOutputFile::Replaces(output)) {
            // Setting `streamed` is what selects the row-by-row copy further down. `opened` stays
            // open for it, and `picture` stays unused.
            streamed = ProbeBmpWithin(opened->Seekable(budget), budget);
            // Known from the headers alone: a cut picture is refused before anything is written.
            if (!streamed->rle)
                CheckDamage(shown, false, streamed->extent, lenient, err);
            return;
        }
        PictureInfo whole;
        picture = ReadWhole(shown, opened, budget, lenient, err, whole);
    });
    if (!read)
        return false;
    // Must come before the mask and the whole write, which would otherwise work on a bitmap that
    // was never filled.
    if (streamed)
        return Attempt(err, TFailurePlace::Copying(input, output),
                       [&] { StreamBmp(shown, *opened, budget, *streamed, output, lenient, err); });
    // Dimming changes `picture` in place, so it has to precede WritePicture. If it fails, nothing
    // is written.
    if (mask != nullptr && !Attempt(err, TFailurePlace::Reading(input), [&] {
            const std::uint64_t inside = DimOutsideCells(picture, mask->planes, mask->cells);
            // One factor is widened before multiplying: 70000 by 70000 is 4900000000, more than a
            // 32-bit int holds.
            err << "pixels in the cells: " << inside << " of " << picture.Width() * std::uint64_t(picture.Height())
                << '\n';
        }))
        return false;
    return Attempt(err, TFailurePlace::Writing(output), [&] { WritePicture(output, picture); });
}
