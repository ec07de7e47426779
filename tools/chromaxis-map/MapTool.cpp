#include "MapTool.h"

#include "CellCounts.h"

#include "analysis/BuildDistributionMap.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "bmp/WriteBmp.h"
#include "core/Exception.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kUsage =
    "usage: chromaxis-map [--x C] [--y C] [--z C] [--counts FILE] INPUT.bmp OUTPUT.bmp\n"
    "       chromaxis-map [--x C] [--y C] [--z C] --out-dir DIR INPUT.bmp...\n"
    "       chromaxis-map --convert INPUT.bmp OUTPUT.bmp\n"
    "\n"
    "Makes the 256 x 256 distribution map of a BMP picture, as \"Analyse\" does in\n"
    "Chromaxis: the cell at column x, row y counts the pixels whose channel X is x\n"
    "and channel Y is y, in channel Z of its colour, stopping at 255.\n"
    "\n"
    "  --x C, --y C, --z C  channels: blue, green or red (or 0, 1, 2);\n"
    "                       the defaults are --x blue --y green --z red\n"
    "  --counts FILE        also write the exact counts as CSV (x,y,count)\n"
    "  --out-dir DIR        map every INPUT to DIR/NAME.map.bmp\n"
    "  --convert            write the picture itself as a 24-bit BMP\n"
    "  --help               show this text\n";

struct UsageError {
    std::string message;
};

enum class Mode { Map, Batch, Convert, Help };

struct Options {
    Mode mode = Mode::Map;
    int axes[3] = {0, 1, 2};  // x, y, z
    bool axisGiven = false;
    std::string countsPath;
    std::string outDir;
    std::vector<std::string> inputs;
    std::string output;
};

int ParseChannel(const std::string& option, const std::string& value)
{
    static const std::map<std::string, int> channels = {
        {"blue", 0}, {"green", 1}, {"red", 2}, {"0", 0}, {"1", 1}, {"2", 2}};
    const auto found = channels.find(value);
    if (found == channels.end())
        throw UsageError{option + " wants blue, green or red (or 0, 1, 2), not '" + value + "'"};
    return found->second;
}

Options ParseArguments(const std::vector<std::string>& args)
{
    Options options;
    bool convert = false;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.mode = Mode::Help;
            return options;
        }
        if (arg == "--convert") {
            convert = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == "--x" || arg == "--y" || arg == "--z" || arg == "--counts" || arg == "--out-dir";
        if (!takesValue)
            throw UsageError{"unknown option " + arg};
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            value = args[++i];
        }
        if (value.empty())
            throw UsageError{arg + " needs a value"};
        if (arg == "--counts") {
            options.countsPath = value;
        } else if (arg == "--out-dir") {
            options.outDir = value;
        } else {
            options.axes[arg[2] - 'x'] = ParseChannel(arg, value);
            options.axisGiven = true;
        }
    }

    if (convert) {
        if (options.axisGiven || !options.countsPath.empty() || !options.outDir.empty())
            throw UsageError{"--convert takes no other option"};
        if (positional.size() != 2)
            throw UsageError{"--convert needs INPUT.bmp and OUTPUT.bmp"};
        options.mode = Mode::Convert;
    } else if (!options.outDir.empty()) {
        if (!options.countsPath.empty())
            throw UsageError{"--counts takes a single INPUT and OUTPUT, not --out-dir"};
        if (positional.empty())
            throw UsageError{"--out-dir needs at least one INPUT.bmp"};
        options.mode = Mode::Batch;
        options.inputs = positional;
        return options;
    } else if (positional.size() != 2) {
        throw UsageError{"expected INPUT.bmp and OUTPUT.bmp"};
    }
    options.inputs = {positional[0]};
    options.output = positional[1];
    return options;
}

// What "Analyse" does on the map a completed load leaves: 256 x 256, 24-bit.
TBitmap MakeMap(const TBitmap& picture, const Options& options)
{
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, 256, 256);
    BuildDistributionMap(picture, map, options.axes[0], options.axes[1], options.axes[2]);
    return map;
}

// Runs one step, reporting its failure as "chromaxis-map: WHAT: why".
template <typename Step>
bool Attempt(std::ostream& err, const std::string& what, Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        err << "chromaxis-map: " << what << ": " << e.what() << '\n';
    } catch (...) {
        err << "chromaxis-map: " << what << ": unknown failure\n";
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

int RunSingle(const Options& options, MapToolStreams& streams)
{
    const std::string& input = options.inputs.front();
    TBitmap picture;
    if (!Attempt(streams.err, input, [&] { ReadBmpFileAs24Bit(input, picture); }))
        return kExitSomeFailed;
    if (options.mode == Mode::Convert)
        return Attempt(streams.err, options.output, [&] { WriteBmpFile(picture, options.output); }) ? kExitOk : kExitSomeFailed;

    TBitmap map;
    if (!Attempt(streams.err, input, [&] { map = MakeMap(picture, options); }))
        return kExitSomeFailed;
    if (!Attempt(streams.err, options.output, [&] { WriteBmpFile(map, options.output); }))
        return kExitSomeFailed;
    if (options.countsPath.empty())
        return kExitOk;

    const bool counted = Attempt(streams.err, options.countsPath, [&] {
        auto counts = std::make_unique<CellCounts>();
        counts->Count(picture, options.axes[0], options.axes[1]);
        std::ofstream csv(options.countsPath, std::ios::binary | std::ios::trunc);
        if (!csv)
            throw std::runtime_error("cannot be created");
        counts->WriteCsv(csv);
        csv.close();
        if (!csv)
            throw std::runtime_error("write error");
        ReportCounts(streams.err, *counts);
    });
    return counted ? kExitOk : kExitSomeFailed;
}

int RunBatch(const Options& options, MapToolStreams& streams)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(options.outDir, ec)) {
        streams.err << "chromaxis-map: " << options.outDir << ": not a folder\n";
        return kExitSomeFailed;
    }
    const bool progress = streams.showProgress && options.inputs.size() > 1;
    const std::size_t total = options.inputs.size();
    std::map<fs::path, std::string> taken;  // output -> the input that made it
    bool allWritten = true;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& input = options.inputs[i];
        if (progress)
            streams.err << "\r\033[K" << i << '/' << total << ' ' << input << std::flush;
        // Errors start on a clean line, so they never run into the progress.
        std::ostringstream errors;
        const fs::path output = fs::path(options.outDir) / (fs::path(input).stem().string() + ".map.bmp");
        bool ok = false;
        if (const auto [it, fresh] = taken.emplace(output, input); !fresh) {
            errors << "chromaxis-map: " << input << ": its map " << output.string()
                   << " would replace the map of " << it->second << '\n';
        } else {
            TBitmap picture, map;
            ok = Attempt(errors, input, [&] { ReadBmpFileAs24Bit(input, picture); map = MakeMap(picture, options); })
                 && Attempt(errors, output.string(), [&] { WriteBmpFile(map, output.string()); });
        }
        if (!ok) {
            allWritten = false;
            if (progress)
                streams.err << "\r\033[K";
            streams.err << errors.str();
        }
    }
    if (progress)
        streams.err << "\r\033[K" << total << '/' << total << " done\n";
    return allWritten ? kExitOk : kExitSomeFailed;
}

}  // namespace

int RunMapTool(const std::vector<std::string>& args, MapToolStreams streams)
{
    Options options;
    try {
        options = ParseArguments(args);
    } catch (const UsageError& e) {
        streams.err << "chromaxis-map: " << e.message << "\n\n" << kUsage;
        return kExitUsage;
    }
    switch (options.mode) {
    case Mode::Help:
        streams.out << kUsage;
        return kExitOk;
    case Mode::Batch:
        return RunBatch(options, streams);
    case Mode::Map:
    case Mode::Convert:
        break;
    }
    return RunSingle(options, streams);
}
