#include "MapTool.h"

#include "CellCounts.h"
#include "InputPicture.h"
#include "Interrupt.h"
#include "MapToolError.h"
#include "MapToolOptions.h"
#include "OutputFile.h"
#include "SameFile.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/PrepareDistributionMap.h"
#include "bmp/WriteBmp.h"

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

namespace {

// What "Analyse" does on the map a completed load leaves.
TBitmap MakeMap(const TBitmap& picture, const MapToolOptions& options)
{
    TBitmap map;
    PrepareDistributionMap(map);
    BuildDistributionMap(picture, map, options.axes[0], options.axes[1], options.axes[2]);
    return map;
}

// Writes one output whole, or leaves none behind.
template <typename Write>
void WriteOutput(const std::string& path, Write&& write)
{
    TOutputFile file(path);
    try {
        write(file.Descriptor());
    } catch (const EBmpWriteError& e) {
        throw EMapTool(ShownName(path, true), "write error", e.SystemError());
    } catch (const EOutOfResources&) {
        throw EMapTool(ShownName(path, true), "cannot be laid out: too large for a BMP file, or out of memory");
    }
    file.Commit();
}

// Runs the steps, reporting their failure as "chromaxis-map: FILE: why".
template <typename Steps>
bool Attempt(std::ostream& err, const std::string& file, Steps&& steps)
{
    try {
        steps();
        return true;
    } catch (const Exception& e) {
        err << "chromaxis-map: " << e.Message() << '\n';
    } catch (const std::exception& e) {
        err << "chromaxis-map: " << file << ": " << e.what() << '\n';
    }
    return false;
}

void ReportCounts(std::ostream& err, const CellCounts& counts)
{
    err << "pixels counted: " << counts.Pixels() << '\n'
        << "cells lit: " << counts.LitCells() << '\n'
        << "cells at 255 or more: " << counts.SaturatedCells() << '\n'
        << "largest count: " << counts.Largest() << '\n';
}

// Checked before anything is read or written: no output may land on an input.
bool OutputsClash(const MapToolOptions& options, std::ostream& err)
{
    const std::string& input = options.inputs.front();
    std::string clash;
    if (SameFile(options.output, input))
        clash = options.output + ": is the input itself; nothing was written";
    else if (!options.countsPath.empty() && SameFile(options.countsPath, input))
        clash = options.countsPath + ": the counts would replace the input; nothing was written";
    else if (!options.countsPath.empty() && SameFile(options.countsPath, options.output))
        clash = options.countsPath + ": the counts would replace the map; nothing was written";
    if (!clash.empty())
        err << "chromaxis-map: " << clash << '\n';
    return !clash.empty();
}

int RunSingle(const MapToolOptions& options, MapToolStreams& streams)
{
    if (OutputsClash(options, streams.err))
        return kExitSomeFailed;
    const std::string& input = options.inputs.front();
    const bool done = Attempt(streams.err, input, [&] {
        const TBitmap picture = ReadInputPicture(input, options.lenient, streams.err);
        if (options.mode == MapToolMode::Convert) {
            WriteOutput(options.output, [&](int fd) { WriteBmp(picture, fd); });
            return;
        }
        const TBitmap map = MakeMap(picture, options);
        WriteOutput(options.output, [&](int fd) { WriteBmp(map, fd); });
        if (options.countsPath.empty())
            return;
        auto counts = std::make_unique<CellCounts>();
        counts->Count(picture, options.axes[0], options.axes[1]);
        std::ostringstream csv;
        counts->WriteCsv(csv);
        const std::string text = csv.str();
        WriteOutput(options.countsPath, [&](int fd) {
            WriteAll(fd, {std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
        });
        ReportCounts(streams.err, *counts);
    });
    return done ? kExitOk : kExitSomeFailed;
}

// Each input's map path, or why it is skipped: its map would replace an
// input, or the map of an input before it.
struct TBatchItem {
    std::string input;
    std::string output;
    std::string refusal;
};

std::vector<TBatchItem> PlanBatch(const MapToolOptions& options)
{
    namespace fs = std::filesystem;
    std::vector<TBatchItem> items;
    std::map<fs::path, std::string> taken;  // output -> the input that made it
    for (const std::string& input : options.inputs) {
        const fs::path output = fs::path(options.outDir) / (fs::path(input).stem().string() + ".map.bmp");
        TBatchItem item{input, output.string(), {}};
        if (const auto [it, fresh] = taken.emplace(output.lexically_normal(), input); !fresh) {
            item.refusal = input + ": its map " + item.output + " would replace the map of " + it->second;
        } else {
            for (const std::string& other : options.inputs)
                if (SameFile(item.output, other)) {
                    item.refusal = input + ": its map " + item.output + " would replace the input " + other + "; skipped";
                    break;
                }
        }
        items.push_back(item);
    }
    return items;
}

int RunBatch(const MapToolOptions& options, MapToolStreams& streams)
{
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    if (ec || !std::filesystem::is_directory(options.outDir)) {
        streams.err << "chromaxis-map: " << options.outDir << ": not a folder, and none can be made there";
        if (ec)
            streams.err << ": " << ec.message();
        streams.err << '\n';
        return kExitSomeFailed;
    }
    const std::vector<TBatchItem> items = PlanBatch(options);
    const bool progress = streams.showProgress && items.size() > 1;
    const std::size_t total = items.size();
    bool allWritten = true;
    for (std::size_t i = 0; i < total; ++i) {
        const TBatchItem& item = items[i];
        if (progress) {
            streams.err << "\r\033[K" << i << '/' << total << ' ' << item.input << std::flush;
            SetProgressLineOpen(true);
        }
        // Messages start on a clean line, so they never run into the progress.
        std::ostringstream messages;
        bool ok = false;
        if (!item.refusal.empty()) {
            messages << "chromaxis-map: " << item.refusal << '\n';
        } else {
            ok = Attempt(messages, item.input, [&] {
                const TBitmap map = MakeMap(ReadInputPicture(item.input, options.lenient, messages), options);
                WriteOutput(item.output, [&](int fd) { WriteBmp(map, fd); });
            });
        }
        allWritten = allWritten && ok;
        if (!messages.str().empty()) {
            if (progress)
                streams.err << "\r\033[K";
            streams.err << messages.str() << std::flush;
        }
    }
    if (progress) {
        streams.err << "\r\033[K" << total << '/' << total << " done\n" << std::flush;
        SetProgressLineOpen(false);
    }
    return allWritten ? kExitOk : kExitSomeFailed;
}

}  // namespace

int RunMapTool(const std::vector<std::string>& args, MapToolStreams streams)
{
    MapToolOptions options;
    try {
        options = ParseMapToolOptions(args);
    } catch (const EMapToolUsage& e) {
        streams.err << "chromaxis-map: " << e.Message() << "\nTry 'chromaxis-map --help'.\n";
        return kExitUsage;
    }
    switch (options.mode) {
    case MapToolMode::Help:
        streams.out << kMapToolUsage;
        return kExitOk;
    case MapToolMode::Version:
        streams.out << "chromaxis-map " CHROMAXIS_VERSION "\n";
        return kExitOk;
    case MapToolMode::Batch:
        return RunBatch(options, streams);
    case MapToolMode::Map:
    case MapToolMode::Convert:
        break;
    }
    return RunSingle(options, streams);
}
