#include "MapTool.h"

#include "InputPicture.h"
#include "Interrupt.h"
#include "JsonText.h"
#include "MapToolError.h"
#include "MapToolOptions.h"
#include "QuotedName.h"
#include "OutputFile.h"
#include "SameFile.h"

#include "OrderedJobs.h"

#include "analysis/Channel.h"
#include "analysis/CheckedSum.h"
#include "analysis/CountsFile.h"
#include "analysis/CountScale.h"
#include "analysis/Graticule.h"
#include "analysis/PictureRegion.h"
#include "analysis/PrepareDistributionMap.h"
#include "bmp/WriteBmp.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// What "Analyse" does on the map a completed load leaves, or the same map
// with the counts on another scale.
TBitmap MakeMap(const TExactCounts& counts, const MapToolOptions& options)
{
    TBitmap map;
    PrepareDistributionMap(map);
    counts.FillMap(map, options.z, options.scale);
    if (options.graticule)
        DrawGraticule(map, PlanesOf(options), options.z);
    return map;
}

// CSV, or a NumPy array when the name ends in .npy.
void WriteCounts(const std::string& path, const TExactCounts& counts)
{
    std::ostringstream csv;
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".npy") == 0)
        WriteCountsNpy(counts, csv);
    else
        counts.WriteCsv(csv);
    const std::string text = csv.str();
    WriteOutput(path, [&](int fd) {
        WriteAll(fd, {std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
    });
}

void ReportCounts(std::ostream& err, const TExactCounts& counts)
{
    err << "pixels counted: " << counts.Pixels() << '\n'
        << "cells lit: " << counts.LitCells() << '\n'
        << "cells at 255 or more: " << counts.SaturatedCells() << '\n'
        << "largest count: " << counts.Largest() << '\n';
}

// The axes, scale and cells of a JSON line, after its first fields.
std::string StatsOfCounts(const TExactCounts& counts, const MapToolOptions& options, std::uint64_t skipped)
{
    std::ostringstream out;
    const MapPlanes planes = PlanesOf(options);
    out << ",\"pixels\":" << counts.Pixels();
    if (options.skipTransparent)
        out << ",\"skipped\":" << skipped;
    out << ",\"x\":\"" << PlaneName(planes.x) << "\",\"y\":\""
        << PlaneName(planes.y) << "\",\"z\":\"" << ChannelName(options.z) << '"';
    // Only where it changes the cells, so channel maps' lines stay as they were.
    if (planes.UseMatrix())
        out << ",\"matrix\":\"" << MatrixName(planes.matrix) << '"';
    out << ",\"scale\":\""
        << CountScaleName(options.scale) << "\",\"cells_lit\":" << counts.LitCells()
        << ",\"cells_full\":" << counts.SaturatedCells() << ",\"max_count\":" << counts.Largest() << "}\n";
    return out.str();
}

// One line of JSON for scripts. A counts file read back is of format "counts".
std::string StatsLine(const std::string& input, const TInputCounts& read, const MapToolOptions& options)
{
    std::ostringstream out;
    out << "{\"file\":" << JsonString(input) << ",\"format\":\""
        << (read.countsFile ? "counts" : FormatName(read.info.format)) << "\",\"width\":" << read.info.width
        << ",\"height\":" << read.info.height << StatsOfCounts(read.counts, options, read.skipped);
    return out.str();
}

// Flushed so that a reader sees each input as it ends.
void ReportStats(std::ostream& out, const std::string& input, const TInputCounts& read, const MapToolOptions& options)
{
    out << StatsLine(input, read, options) << std::flush;
}

// Checked before anything is read or written: no output may land on an input.
bool OutputsClash(const MapToolOptions& options, std::ostream& err)
{
    const std::string folder = WorkingFolder();
    const TFileIdentity input = IdentityOf(options.inputs.front(), folder);
    const TFileIdentity output = IdentityOf(options.output, folder);
    const TFileIdentity counts = IdentityOf(options.countsPath, folder);
    std::string clash;
    if (SameFile(output, input))
        clash = QuotedName(options.output) + ": is the input itself; nothing was written";
    else if (!options.countsPath.empty() && SameFile(counts, input))
        clash = QuotedName(options.countsPath) + ": the counts would replace the input; nothing was written";
    else if (!options.countsPath.empty() && SameFile(counts, output))
        clash = QuotedName(options.countsPath) + ": the counts would replace the map; nothing was written";
    if (!clash.empty())
        Say(err) << clash << '\n';
    return !clash.empty();
}

// The map and the counts of one input's counts written, and its stats
// reported: how a run of one INPUT and OUTPUT ends, whole or a region.
int WriteSingle(const MapToolOptions& options, MapToolStreams& streams, const std::string& input,
                const TInputCounts& read)
{
    const bool done =
        Attempt(streams.err, TFailurePlace::Writing(options.output),
                [&] { WritePicture(options.output, MakeMap(read.counts, options)); }) &&
        (options.countsPath.empty() || Attempt(streams.err, TFailurePlace::Writing(options.countsPath), [&] {
             WriteCounts(options.countsPath, read.counts);
             ReportCounts(streams.err, read.counts);
         }));
    if (done && options.stats)
        ReportStats(streams.out, input, read, options);
    return done ? kExitOk : kExitSomeFailed;
}

// The map of a region of the picture as shown: the picture read whole, as
// the window holds it, and the region cut from it counted as the window's
// "Analyse region" counts it. A region off the picture is a usage error.
int RunRegion(const MapToolOptions& options, MapToolStreams& streams)
{
    const std::string& input = options.inputs.front();
    const PictureRegion& region = *options.region;
    TBitmap picture;
    std::optional<TInputCounts> read;
    if (!Attempt(streams.err, TFailurePlace::Reading(input), [&] {
            read.emplace(TInputCounts{{}, TExactCounts(PlanesOf(options))});
            picture = ReadWholeInput(input, BudgetOf(options.maxPixels), options.lenient, streams.err, read->info);
        }))
        return kExitSomeFailed;
    if (!RegionFits(region, picture.Width(), picture.Height())) {
        Say(streams.err) << "--region " << RegionText(region) << " is not within " << ShownName(input, false)
                         << ", a picture of " << picture.Width() << " x " << picture.Height() << " pixels\n"
                         << "Try 'chromaxis-map --help'.\n";
        return kExitUsage;
    }
    const bool counted = Attempt(streams.err, TFailurePlace::Reading(input), [&] {
        const TBitmap cropped = CropToRegion(picture, region);
        picture = TBitmap();
        for (int row = 0; row < cropped.Height(); ++row)
            read->counts.AddPixels(cropped.ScanLine(row), static_cast<std::size_t>(cropped.Width()), 3);
    });
    return counted ? WriteSingle(options, streams, input, *read) : kExitSomeFailed;
}

int RunSingle(const MapToolOptions& options, MapToolStreams& streams)
{
    if (OutputsClash(options, streams.err))
        return kExitSomeFailed;
    const std::string& input = options.inputs.front();
    const PixelBudget budget = BudgetOf(options.maxPixels);
    if (options.mode == MapToolMode::Convert) {
        const TCellMask mask{PlanesOf(options), options.maskCells.value_or(CellSelection{})};
        return ConvertInput(input, options.output, budget, options.lenient, streams.err,
                            options.maskCells ? &mask : nullptr)
                   ? kExitOk
                   : kExitSomeFailed;
    }
    if (options.region)
        return RunRegion(options, streams);
    std::optional<TInputCounts> read;
    const bool counted = Attempt(streams.err, TFailurePlace::Reading(input), [&] {
        read.emplace(
            CountInput(input, PlanesOf(options), budget, options.lenient, streams.err, {}, options.skipTransparent));
    });
    return counted ? WriteSingle(options, streams, input, *read) : kExitSomeFailed;
}

// Each input's map path (and counts path), or why it is skipped: its map
// or counts would replace an input, or the outputs of an input before it.
struct TBatchItem {
    std::string input;
    std::string output;
    std::string counts;  // empty: none
    std::string refusal;
};

// The inputs of a batch, to be asked whether an output is one of them.
struct TBatchInputs {
    std::string folder = WorkingFolder();
    TFileSet files;
    std::unordered_map<std::string, std::string> named;  // place -> the input as given
    std::map<std::pair<dev_t, ino_t>, std::string> byInode;

    explicit TBatchInputs(const std::vector<std::string>& inputs)
    {
        for (const std::string& input : inputs) {
            const TFileIdentity id = IdentityOf(input, folder);
            files.Add(id);
            named.emplace(id.place, input);
            if (id.exists)
                byInode.emplace(std::pair(id.device, id.inode), input);
        }
    }

    // Why `output` of `input` may not be written, or "".
    std::string Replaces(const std::string& input, const char* what, const std::string& output) const
    {
        const TFileIdentity id = IdentityOf(output, folder);
        if (!files.Holds(id))
            return "";
        const std::string& other = id.exists ? byInode.at({id.device, id.inode}) : named.at(id.place);
        return QuotedName(input) + ": its " + what + " " + QuotedName(output) + " would replace the input " +
               QuotedName(other) + "; skipped";
    }
};

// The outputs a run will write, each with what it is as a message says it
// ("the map of 'a.png'"), compared by the rules that keep outputs off inputs,
// so that no output is named twice.
class TOutputsNamed {
public:
    explicit TOutputsNamed(std::string folder) : folder_(std::move(folder)) {}

    // What `path` is already, or "" when it is no output yet.
    std::string Find(const std::string& path) const
    {
        const TFileIdentity id = IdentityOf(path, folder_);
        if (id.place.empty())
            return "";
        if (id.exists) {
            const auto it = inodes_.find({id.device, id.inode});
            return it == inodes_.end() ? "" : it->second;
        }
        const auto it = places_.find(id.place);
        return it == places_.end() ? "" : it->second;
    }

    void Add(const std::string& path, const std::string& what)
    {
        const TFileIdentity id = IdentityOf(path, folder_);
        if (id.place.empty())
            return;
        if (id.exists)
            inodes_.emplace(std::pair(id.device, id.inode), what);
        places_.emplace(id.place, what);
    }

private:
    std::string folder_;
    std::map<std::pair<dev_t, ino_t>, std::string> inodes_;
    std::unordered_map<std::string, std::string> places_;
};

// Each input's outputs are added to `outputs`; an input whose map or counts
// would replace an input, or what an input before it writes, is skipped.
std::vector<TBatchItem> PlanBatch(const MapToolOptions& options, TOutputsNamed& outputs)
{
    namespace fs = std::filesystem;
    std::vector<TBatchItem> items;
    const TBatchInputs inputs(options.inputs);
    for (const std::string& input : options.inputs) {
        const std::string stem = fs::path(input).stem().string();
        const fs::path output = fs::path(options.outDir) / (stem + ".map.bmp");
        TBatchItem item{input, output.string(), {}, {}};
        if (!options.countsPath.empty())
            item.counts = (fs::path(options.countsPath) / (stem + ".counts.csv")).string();
        if (const std::string earlier = outputs.Find(item.output); !earlier.empty())
            item.refusal = QuotedName(input) + ": its map " + QuotedName(item.output) + " would replace " + earlier;
        else if (const std::string before = item.counts.empty() ? "" : outputs.Find(item.counts); !before.empty())
            item.refusal = QuotedName(input) + ": its counts " + QuotedName(item.counts) + " would replace " + before;
        else if (!item.counts.empty() && SameFile(IdentityOf(item.counts, inputs.folder), IdentityOf(item.output, inputs.folder)))
            item.refusal = QuotedName(input) + ": its counts " + QuotedName(item.counts) + " would replace its map";
        if (item.refusal.empty())
            item.refusal = inputs.Replaces(input, "map", item.output);
        if (item.refusal.empty() && !item.counts.empty())
            item.refusal = inputs.Replaces(input, "counts", item.counts);
        if (item.refusal.empty()) {
            outputs.Add(item.output, "the map of " + QuotedName(input));
            if (!item.counts.empty())
                outputs.Add(item.counts, "the counts of " + QuotedName(input));
        }
        items.push_back(item);
    }
    return items;
}

bool MakeFolder(const std::string& folder, std::ostream& err)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder))
        return true;
    Say(err) << QuotedName(folder) << ": not a folder, and none can be made there";
    if (ec)
        err << ": " << ec.message();
    err << '\n';
    return false;
}

// What one job made of one input: whether it was done, what to say about
// it and its --stats lines, in the order they were made.
struct TJobResult {
    bool ok = false;
    bool partly = false;  // failed, but a stream's pictures before the failure are counted
    std::string messages;
    std::string stats;
    std::uint64_t pictures = 0;
    std::uint64_t skipped = 0;
};

// What a job keeps from one input to the next: the table an input is
// counted into, cleared for the next, and the job's part of the sum.
struct TJobTables {
    TInputCounts read;
    TExactCounts sum;

    explicit TJobTables(const MapPlanes& planes) : read{{}, TExactCounts(planes)}, sum(planes) {}
};

// `counts` added to `sum` and cleared. A sum past 64 bits is never written,
// so once one is, nothing more is added to any part of it.
void AddToSum(TExactCounts& counts, TExactCounts& sum, std::atomic<bool>& overflowed)
{
    if (overflowed)
        return;
    try {
        counts.MoveInto(sum);
    } catch (const ECountsOverflow&) {
        overflowed = true;
    }
}

// Counts one input of a batch or a sum into the job's tables, writes its own
// map and counts where asked, and says how it went; never throws. With
// `sumOverflowed` its counts go into the job's part of the sum.
TJobResult CountOneInput(const TBatchItem& item, const MapToolOptions& options, TJobTables& job,
                         std::atomic<bool>* sumOverflowed)
{
    TJobResult result;
    std::ostringstream messages;
    if (!item.refusal.empty()) {
        Say(messages) << item.refusal << '\n';
        result.messages = messages.str();
        return result;
    }
    const bool keepCounts = sumOverflowed != nullptr;
    TInputCounts& read = job.read;
    read.counts.Clear();
    // Standard input may hold many pictures where they are summed. They are
    // added up by themselves first, so pictures that together pass 64 bits
    // fail the input, not the sum.
    const bool stream = keepCounts && item.input == kStandardStream;
    std::optional<TExactCounts> streamCounts;
    if (stream)
        streamCounts.emplace(PlanesOf(options));
    const auto picture = [&](TInputCounts& counted) {
        ++result.pictures;
        result.skipped = CheckedSum(result.skipped, counted.skipped);
        std::string line = options.stats ? StatsLine(item.input, counted, options) : std::string();
        if (stream)
            counted.counts.MoveInto(*streamCounts);
        result.stats += line;
    };
    const TFailurePlace reading = TFailurePlace::Reading(item.input);
    result.ok =
        Attempt(messages, reading, [&] {
            CountInput(item.input, read, BudgetOf(options.maxPixels), options.lenient, messages,
                       stream ? picture : std::function<void(TInputCounts&)>(), options.skipTransparent);
        }) &&
        (item.output.empty() || Attempt(messages, TFailurePlace::Writing(item.output),
                                        [&] { WritePicture(item.output, MakeMap(read.counts, options)); })) &&
        (item.counts.empty() ||
         Attempt(messages, TFailurePlace::Writing(item.counts), [&] { WriteCounts(item.counts, read.counts); })) &&
        (stream || Attempt(messages, reading, [&] { picture(read); }));
    // A failed input is left out of the sum, and so are its lines; a stream
    // keeps the pictures it gave before the one that failed.
    result.partly = !result.ok && stream && result.pictures > 0;
    if (keepCounts && (result.ok || result.partly))
        AddToSum(stream ? *streamCounts : read.counts, job.sum, *sumOverflowed);
    if (!result.ok && !result.partly)
        result.stats.clear();
    result.messages = messages.str();
    return result;
}

// The counts of every input together, and the totals the summary gives.
struct TSum {
    TExactCounts counts;
    std::uint64_t counted = 0;
    std::uint64_t skipped = 0;
    bool overflowed = false;  // past 64 bits: no sum is made
};

// The inputs one after another, `options.jobs` at once, their messages and
// --stats lines in the inputs' order; each counted input's counts go to
// `sum` when given. False when one failed.
bool RunItems(const std::vector<TBatchItem>& items, const MapToolOptions& options, MapToolStreams& streams, TSum* sum)
{
    const bool progress = streams.showProgress && items.size() > 1;
    const std::size_t total = items.size();
    bool allDone = true;
    // Each job's tables live as long as the run, so an input costs the
    // cells it lights, not a table made, cleared and added up whole.
    std::vector<TJobTables> tables;
    for (int j = 0; j < std::max(options.jobs, 1); ++j)
        tables.emplace_back(PlanesOf(options));
    std::atomic<bool> countsOverflowed = false;
    RunInOrder<TJobResult>(
        total, options.jobs,
        [&](std::size_t i, int job) {
            return CountOneInput(items[i], options, tables[static_cast<std::size_t>(job)],
                                 sum != nullptr ? &countsOverflowed : nullptr);
        },
        [&](std::size_t i, TJobResult result) {
            allDone = allDone && result.ok;
            // Once the sum has overflowed the inputs still get their own maps.
            if (sum != nullptr && (result.ok || result.partly) && !sum->overflowed) {
                try {
                    ++sum->counted;
                    sum->skipped = CheckedSum(sum->skipped, result.skipped);
                } catch (const ECountsOverflow&) {
                    sum->overflowed = true;
                }
            }
            // Messages start on a clean line, so they never run into the progress.
            if (!result.messages.empty()) {
                if (progress)
                    streams.err << "\r\033[K";
                streams.err << result.messages << std::flush;
            }
            if (!result.stats.empty())
                streams.out << result.stats << std::flush;
            if (progress) {
                streams.err << "\r\033[K" << i + 1 << '/' << total << ' ' << QuotedName(items[i].input) << std::flush;
                SetProgressLineOpen(true);
            }
        });
    if (sum != nullptr) {
        // The jobs' parts, added once all is counted.
        for (TJobTables& job : tables)
            AddToSum(job.sum, sum->counts, countsOverflowed);
        sum->overflowed = sum->overflowed || countsOverflowed;
    }
    if (progress) {
        streams.err << "\r\033[K" << total << '/' << total << " done\n" << std::flush;
        SetProgressLineOpen(false);
    }
    return allDone;
}

int RunBatch(const MapToolOptions& options, MapToolStreams& streams)
{
    if (!MakeFolder(options.outDir, streams.err))
        return kExitSomeFailed;
    if (!options.countsPath.empty() && !MakeFolder(options.countsPath, streams.err))
        return kExitSomeFailed;
    TOutputsNamed outputs(WorkingFolder());
    return RunItems(PlanBatch(options, outputs), options, streams, nullptr) ? kExitOk : kExitSomeFailed;
}

// Before anything is read: the sum's map and counts may not land on an input.
bool SumClashes(const MapToolOptions& options, std::ostream& err)
{
    const TBatchInputs inputs(options.inputs);
    const std::string folder = WorkingFolder();
    std::string clash;
    if (inputs.files.Holds(IdentityOf(options.sumPath, folder)))
        clash = QuotedName(options.sumPath) + ": the sum would replace an input; nothing was written";
    else if (!options.countsPath.empty() && inputs.files.Holds(IdentityOf(options.countsPath, folder)))
        clash = QuotedName(options.countsPath) + ": the counts would replace an input; nothing was written";
    else if (!options.countsPath.empty() && SameFile(IdentityOf(options.countsPath, folder), IdentityOf(options.sumPath, folder)))
        clash = QuotedName(options.countsPath) + ": the counts would replace the sum; nothing was written";
    if (!clash.empty())
        Say(err) << clash << '\n';
    return !clash.empty();
}

// One map of every input together; with --out-dir each input's own map too.
// A failed input is reported, and the sum of the others is still written.
int RunSum(const MapToolOptions& options, MapToolStreams& streams)
{
    if (SumClashes(options, streams.err))
        return kExitSomeFailed;
    std::vector<TBatchItem> items;
    if (options.outDir.empty()) {
        for (const std::string& input : options.inputs)
            items.push_back({input, {}, {}, {}});
    } else {
        MapToolOptions each = options;
        each.countsPath.clear();  // the counts named are the sum's
        TOutputsNamed outputs(WorkingFolder());
        items = PlanBatch(each, outputs);
        // Before the folder is made, so that nothing at all is written.
        std::string clash;
        if (const std::string map = outputs.Find(options.sumPath); !map.empty())
            clash = QuotedName(options.sumPath) + ": the sum would replace " + map;
        else if (const std::string other = options.countsPath.empty() ? "" : outputs.Find(options.countsPath); !other.empty())
            clash = QuotedName(options.countsPath) + ": the counts would replace " + other;
        if (!clash.empty()) {
            Say(streams.err) << clash << "; nothing was written\n";
            return kExitSomeFailed;
        }
        if (!MakeFolder(options.outDir, streams.err))
            return kExitSomeFailed;
    }
    TSum sum{TExactCounts(PlanesOf(options))};
    bool ok = RunItems(items, options, streams, &sum);
    ok = Attempt(streams.err, TFailurePlace::Writing(options.sumPath),
                 [&] {
                     // A sum that wrapped would be wrong in every cell it touched.
                     if (sum.overflowed)
                         throw ECountsOverflow();
                     WritePicture(options.sumPath, MakeMap(sum.counts, options));
                 }) &&
         (options.countsPath.empty() || Attempt(streams.err, TFailurePlace::Writing(options.countsPath),
                                                [&] { WriteCounts(options.countsPath, sum.counts); })) &&
         ok;
    if (options.stats && !sum.overflowed)
        streams.out << "{\"file\":null,\"inputs\":" << items.size() << ",\"counted\":" << sum.counted
                    << StatsOfCounts(sum.counts, options, sum.skipped) << std::flush;
    return ok ? kExitOk : kExitSomeFailed;
}

}  // namespace

int RunMapTool(const std::vector<std::string>& args, MapToolStreams streams)
{
    MapToolOptions options;
    try {
        options = ParseMapToolOptions(args);
    } catch (const EMapToolUsage& e) {
        Say(streams.err) << e.Message() << "\nTry 'chromaxis-map --help'.\n";
        return kExitUsage;
    }
    if (options.graticule && !HasGraticule(PlanesOf(options)))
        Say(streams.err) << "warning: --graticule is drawn only on cb/cr and hue/saturation maps\n";
    // One budget for the whole run, which every job's reader draws on.
    ProcessMemoryBudget().SetLimit(options.maxMemory);
    switch (options.mode) {
    case MapToolMode::Help:
        streams.out << kMapToolUsage;
        return kExitOk;
    case MapToolMode::Version:
        streams.out << "chromaxis-map " CHROMAXIS_VERSION "\n";
        return kExitOk;
    case MapToolMode::Batch:
        return RunBatch(options, streams);
    case MapToolMode::Sum:
        return RunSum(options, streams);
    case MapToolMode::Map:
    case MapToolMode::Convert:
        break;
    }
    return RunSingle(options, streams);
}
