/*
 * Turns the argument list into one MapToolOptions value, or throws EMapToolUsage with a line
 * saying what is wrong. CLI11 splits the arguments into strings, flags and positionals; the values
 * that need checking are then converted one by one with error lines of the tool's own. Two flags
 * record whether options that shape the map or choose its planes were given. CheckCombination
 * reads them once the values are in place, refuses mixes that do not go together, picks the mode
 * and shares the positionals out. Help and version return before those checks.
 */
#include "MapToolOptions.h"

#include "MapToolError.h"

#include "analysis/Channel.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <thread>

// Plain text that the parser never reads: an option added below, or a default or limit changed,
// has to be repeated here by hand, in each of the synopsis forms it applies to.
const char* const kMapToolUsage =
    "usage: chromaxis-map [--x P] [--y P] [--z C] [--matrix M] [--alpha A] [--scale S]\n"
    "                     [--graticule] [--counts FILE] [--stats] [--lenient] [--max-pixels N]\n"
    "                     [--max-memory SIZE] [--region X,Y,W,H] INPUT OUTPUT\n"
    "       chromaxis-map [--x P] [--y P] [--z C] [--matrix M] [--alpha A] [--scale S]\n"
    "                     [--graticule] [--counts DIR] [--stats] [--lenient] [--max-pixels N]\n"
    "                     [--max-memory SIZE] [--jobs N] --out-dir DIR INPUT...\n"
    "       chromaxis-map [--x P] [--y P] [--z C] [--matrix M] [--alpha A] [--scale S]\n"
    "                     [--graticule] [--counts FILE] [--stats] [--lenient] [--max-pixels N]\n"
    "                     [--max-memory SIZE] [--jobs N] [--out-dir DIR] --sum OUTPUT\n"
    "                     INPUT...\n"
    "       chromaxis-map [--lenient] [--max-pixels N] [--max-memory SIZE] --convert\n"
    "                     INPUT OUTPUT\n"
    "       chromaxis-map [--x P] [--y P] [--matrix M] [--lenient] [--max-pixels N]\n"
    "                     [--max-memory SIZE] --mask-cells X0,Y0,X1,Y1 --convert INPUT OUTPUT\n"
    "\n"
    "Makes the 256 x 256 distribution map of a picture, as \"Analyse\" does in\n"
    "Chromaxis: the cell at column x, row y counts the pixels whose plane X is x\n"
    "and plane Y is y, in channel Z of its colour, stopping at 255. INPUT is a\n"
    "BMP, PNG, JPEG, WebP, TIFF or binary PGM, PPM or PAM file, told apart by\n"
    "its content. OUTPUT is written as PNG when its name ends in .png (any case),\n"
    "otherwise as a 24-bit BMP.\n"
    "\n"
    "  --x P, --y P         planes of the columns and rows: a channel, blue, green\n"
    "                       or red (or b, g, r, or 0, 1, 2), or one of the planes\n"
    "                       below, in any case; the defaults are --x blue --y green\n"
    "  --z C                the channel holding the count: blue, green or red (as\n"
    "                       above); the default is red\n"
    "  --matrix M           bt601 (the default, what JPEG stores) or bt709: the\n"
    "                       weights Kr, Kb of luma, cb and cr\n"
    "  --alpha A            count (the default): every pixel counts; skip: pixels\n"
    "                       whose alpha is 0 are left out (PNG with alpha or\n"
    "                       tRNS, WebP, TIFF and PAM with alpha, 32-bit BMP\n"
    "                       bit fields with an alpha mask), and --stats gives their\n"
    "                       number as skipped\n"
    "  --graticule          mark landmarks on a map of cb against cr (a box around\n"
    "                       each 75 % colour bar through the matrix, a cross on\n"
    "                       128,128) or of hue against saturation (a tick at each\n"
    "                       primary and secondary hue at saturation 255), in the\n"
    "                       two channels other than Z, which keeps its counts;\n"
    "                       ignored with a warning on other planes\n"
    "  --scale S            how a count n becomes channel Z, with M the largest count:\n"
    "                       clip min(n, 255) (the default, the window's map),\n"
    "                       peak 255 n / M, sqrt 255 sqrt(n / M),\n"
    "                       log 255 ln(1 + n) / ln(1 + M); rounded, and every\n"
    "                       n >= 1 gives at least 1\n"
    "  --counts FILE        also write the exact counts as CSV, its header naming\n"
    "                       the planes (blue,green,count; cb@bt709,cr@bt709,count\n"
    "                       for --matrix bt709), or as a NumPy array\n"
    "                       (uint64, 256 x 256, [y][x]) when FILE ends in .npy;\n"
    "                       with --out-dir alone, FILE is a folder (created)\n"
    "                       receiving NAME.counts.csv\n"
    "  --stats              print one JSON object per input on standard output:\n"
    "                       file, format, width, height, pixels (counted),\n"
    "                       skipped (with --alpha skip), x, y, z,\n"
    "                       matrix (where luma, cb or cr is a plane), scale,\n"
    "                       cells_lit, cells_full (count >= 255), max_count\n"
    "  --out-dir DIR        map every INPUT to DIR/NAME.map.bmp (DIR is created)\n"
    "  --sum OUTPUT         one map of all the INPUTs together, their counts added;\n"
    "                       --counts FILE then writes the summed counts, --stats\n"
    "                       adds a summary line (file null); with --out-dir each\n"
    "                       INPUT's own map is written too. An INPUT may be a\n"
    "                       counts file (CSV or .npy, as --counts writes them),\n"
    "                       and - may hold many pictures one after another\n"
    "  --jobs N             read N inputs at once (default: one per core); the\n"
    "                       outputs, messages and --stats keep the inputs' order\n"
    "  --region X,Y,W,H     count only the W x H pixels from column X, row Y of the\n"
    "                       picture as shown (turned as its Exif orientation\n"
    "                       asks), as \"Analyse region\" does; the picture is read\n"
    "                       whole first; one INPUT and OUTPUT only\n"
    "  --convert            write the picture itself, as BMP (24-bit) or PNG\n"
    "  --mask-cells X0,Y0,X1,Y1\n"
    "                       with --convert: every pixel whose cell of the map of\n"
    "                       --x and --y lies outside the cells X0..X1, Y0..Y1\n"
    "                       (corners included, 0-255) is dimmed, each byte v to\n"
    "                       floor(v / 4); the pixels inside are counted on\n"
    "                       standard error\n"
    "  --lenient            take BMP pictures whose pixel data are cut short, or\n"
    "                       empty files, as the window does (missing pixels black)\n"
    "  --max-pixels N       refuse pictures of more than N pixels (width x height),\n"
    "                       before reading their pixels; the default is 268435456\n"
    "                       (2^28, 16384 x 16384); 0 lifts it, and with it the\n"
    "                       limit of 2^20 pixels a row, which nothing else lifts\n"
    "  --max-memory SIZE    refuse pictures whose reading would hold more than SIZE\n"
    "                       bytes beyond the rows it hands on (a WebP canvas,\n"
    "                       progressive JPEG coefficients, a TIFF strip, PNG\n"
    "                       interlace rows, a picture held from standard input),\n"
    "                       for all jobs together; K, M, G suffixes; the default\n"
    "                       is 512M; 0 lifts the limit\n"
    "  --help, -h           show this text\n"
    "  --version            show the version\n"
    "\n"
    "Planes of a pixel's 8-bit sRGB values R, G, B, each worked out exactly or in\n"
    "double precision, rounded half up (floor(v + 0.5)) and clamped to 0-255:\n"
    "  luma        Y = Kr R + Kg G + Kb B, Kg = 1 - Kr - Kb; Kr, Kb 0.299, 0.114\n"
    "              (bt601) or 0.2126, 0.0722 (bt709)\n"
    "  cb, cr      128 + (B - Y) / (2 (1 - Kb)), 128 + (R - Y) / (2 (1 - Kr))\n"
    "  hue         round(h * 256 / 360) mod 256 for the hue angle h in degrees,\n"
    "              red 0, yellow 43, green 85, cyan 128, blue 171, magenta 213;\n"
    "              0 for greys\n"
    "  saturation  255 (max - min) / max of R, G, B; 0 where max is 0\n"
    "  value       max of R, G, B\n"
    "  lab-l, lab-a, lab-b\n"
    "              CIELAB under D65 (Xn 0.95047, Yn 1, Zn 1.08883): R, G, B\n"
    "              decoded by the sRGB transfer function, XYZ by the sRGB\n"
    "              matrix, f(t) = t^(1/3) above (6/29)^3, else\n"
    "              t / (3 (6/29)^2) + 4/29; lab-l is L* 255 / 100, lab-a and\n"
    "              lab-b are a* + 128 and b* + 128\n"
    "A map of planes other than the channels works each pixel's values out as it\n"
    "counts and takes no more memory than a map of channels.\n"
    "\n"
    "INPUT - reads standard input. OUTPUT - writes the map (as BMP) to standard\n"
    "output, --counts - the CSV; --stats cannot be used with either.\n"
    "Exit status: 0 all done, 1 some input or output failed, 2 usage error,\n"
    "128 + N when stopped by signal N (outputs not finished are removed).\n";

namespace {

// Each job writes one temporary file at a time, and the signal handler has a
// slot for each.
constexpr int kMostJobs = 64;

// The option's name is passed in so that --x and --y share one check and the message still names
// the one that was wrong.
Plane PlaneOption(const std::string& option, const std::string& value)
{
    const std::optional<Plane> plane = ParsePlane(value);
    if (!plane)
        throw EMapToolUsage(option + " wants blue, green or red (or b, g, r, or 0, 1, 2), or luma, cb, cr, hue, saturation, "
                                     "value, lab-l, lab-a or lab-b, not '" + value + "'");
    return *plane;
}

// Narrower than PlaneOption: the count is stored in a colour channel of the map, so a computed
// plane such as luma cannot be named here.
Channel ChannelOption(const std::string& option, const std::string& value)
{
    const std::optional<Channel> channel = ParseChannel(value);
    if (!channel)
        throw EMapToolUsage(option + " wants blue, green or red (or b, g, r, or 0, 1, 2), not '" + value + "'");
    return *channel;
}

// A whole number of pixels, 0 included, in plain decimal digits.
std::uint64_t PixelCount(const std::string& value)
{
    // Leaves by throwing, so the conversion at the end is reached only by text that passed the
    // test.
    const auto refuse = [&] { throw EMapToolUsage("--max-pixels wants a whole number of pixels, not '" + value + "'"); };
    // At most 19 digits, because the largest such number, 9999999999999999999, is still below 2^64
    // and std::stoull cannot overflow on it. Leading zeros count towards the 19. The digit test
    // also keeps out signs and spaces, which std::stoull would accept: it would turn -1 into a
    // huge limit.
    if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        refuse();
    return std::stoull(value);
}

// The test is for a missing result, not for zero: a parsed size of 0 is passed on and means no
// limit.
std::uint64_t MemorySize(const std::string& value)
{
    const std::optional<std::uint64_t> size = ParseMemorySize(value);
    if (!size)
        throw EMapToolUsage("--max-memory wants a size in bytes, with K, M or G after it, not '" + value + "'");
    return *size;
}

// How many inputs are read at once: 1 to 64, in plain decimal digits.
int JobCount(const std::string& value)
{
    // The tests run from left to right, so std::stoi sees only one or two digits and can neither
    // throw nor overflow. For example 08 gives 8, 00 passes the digit test but fails the lower
    // bound, and 064 is refused for its length.
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) < 1 || std::stoi(value) > kMostJobs)
        throw EMapToolUsage("--jobs wants a number of jobs from 1 to " + std::to_string(kMostJobs) + ", not '" + value + "'");
    return std::stoi(value);
}

// The standard lets hardware_concurrency return 0 when the number of cores is not known; the clamp
// makes that one job. A machine reporting 128 gets 64, the same ceiling that --jobs has.
int DefaultJobs()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostJobs);
}

// The library would take the next argument as the value of "--counts=".
void RefuseEmptyInlineValues(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        // After a bare -- the arguments are positionals, so a file whose name looks like an option
        // with an empty value can still be given there.
        if (arg == "--")
            return;
        // For --counts= the closing sign is cut off and the message reads "--counts needs a
        // value". The length test leaves a bare --= to the library.
        if (arg.starts_with("--") && arg.size() > 3 && arg.back() == '=')
            throw EMapToolUsage(arg.substr(0, arg.size() - 1) + " needs a value");
    }
}

// The first form that matches decides the mode: --convert, then --sum, then --out-dir, and
// otherwise a plain map, for which the mode keeps its default. So --sum together with --out-dir is
// a sum that also writes each map, not a batch. Sum and batch store their inputs and return early;
// the other two go on to the shared INPUT and OUTPUT handling at the end.
void CheckCombination(MapToolOptions& options, bool convert, bool mapOptionGiven, bool planeOptionGiven,
                      const std::vector<std::string>& positional)
{
    // Has to be tested before the branches, since only the --convert one looks at the mask; in the
    // others it would be ignored without a word.
    if (options.maskCells && !convert)
        throw EMapToolUsage("--mask-cells goes with --convert");
    // With these three excluded, a region can only reach the last branch, which insists on exactly
    // two positionals.
    if (options.region && (convert || !options.outDir.empty() || !options.sumPath.empty()))
        throw EMapToolUsage("--region takes one INPUT and OUTPUT, without --convert, --out-dir or --sum");
    // Looks at the value and not at whether the option was given, so --alpha count may stand
    // beside --region.
    if (options.region && options.skipTransparent)
        throw EMapToolUsage("--region counts every pixel of the region, so --alpha skip cannot go with it");
    // Split from the plain conversion because of the plane options: --x, --y and --matrix decide
    // which cell a pixel falls in, so they are allowed with a mask.
    if (convert && options.maskCells) {
        if (mapOptionGiven || !options.countsPath.empty() || !options.outDir.empty() || !options.sumPath.empty())
            throw EMapToolUsage("--mask-cells takes no other option but --x, --y, --matrix, --lenient, --max-pixels and "
                                "--max-memory");
        if (positional.size() != 2)
            throw EMapToolUsage("--convert needs INPUT and OUTPUT");
        options.mode = MapToolMode::Convert;
    } else if (convert) {
        // Without a mask no plane is ever looked at, so planeOptionGiven is refused here as well.
        // --stats and --graticule are caught through mapOptionGiven.
        if (mapOptionGiven || planeOptionGiven || !options.countsPath.empty() || !options.outDir.empty() ||
            !options.sumPath.empty())
            throw EMapToolUsage("--convert takes no other option but --lenient, --max-pixels and --max-memory");
        if (positional.size() != 2)
            throw EMapToolUsage("--convert needs INPUT and OUTPUT");
        options.mode = MapToolMode::Convert;
    } else if (!options.sumPath.empty()) {
        if (positional.empty())
            throw EMapToolUsage("--sum needs at least one INPUT");
        // Matters only when each input's own map is written too. A sum without --out-dir may read
        // standard input, because nothing is named after it.
        if (!options.outDir.empty() && std::find(positional.begin(), positional.end(), kStandardStream) != positional.end())
            throw EMapToolUsage("--out-dir names each map after its INPUT, so '-' cannot be one");
        if (options.countsPath == kStandardStream && options.sumPath == kStandardStream)
            throw EMapToolUsage("--counts - and --sum - cannot both go to standard output");
        // The JSON lines would otherwise be mixed into the bytes of the map or the CSV on the same
        // stream.
        if (options.stats && (options.sumPath == kStandardStream || options.countsPath == kStandardStream))
            throw EMapToolUsage("--stats writes standard output, so --sum and --counts cannot be '-'");
        options.mode = MapToolMode::Sum;
        options.inputs = positional;
        // Returns before the shared tail, which would take the second positional for the output;
        // here every positional is an input and the result goes to sumPath.
        return;
    } else if (!options.outDir.empty()) {
        // Tested in this branch alone: in a sum, countsPath is a single file even when --out-dir
        // is given, and may be standard output.
        if (options.countsPath == kStandardStream)
            throw EMapToolUsage("--counts with --out-dir names a folder, so '-' cannot be one");
        if (positional.empty())
            throw EMapToolUsage("--out-dir needs at least one INPUT");
        if (std::find(positional.begin(), positional.end(), kStandardStream) != positional.end())
            throw EMapToolUsage("--out-dir names each map after its INPUT, so '-' cannot be one");
        options.mode = MapToolMode::Batch;
        options.inputs = positional;
        return;
    } else if (positional.size() != 2) {
        // Everything other than two positionals ends here, no arguments at all included, since an
        // empty command line asks for a plain map.
        throw EMapToolUsage("expected INPUT and OUTPUT");
    }
    // Only Map and Convert get this far, and both have checked that there are exactly two
    // positionals, so both elements exist.
    options.inputs = {positional[0]};
    options.output = positional[1];
    if (options.countsPath == kStandardStream && options.output == kStandardStream)
        throw EMapToolUsage("--counts - and OUTPUT - cannot both go to standard output");
    // Can only apply to a map, since --stats has already been refused with --convert.
    if (options.stats && (options.output == kStandardStream || options.countsPath == kStandardStream))
        throw EMapToolUsage("--stats writes standard output, so OUTPUT and --counts cannot be '-'");
}

}  // namespace

// Works in stages whose order matters: split the arguments, answer help or version, convert each
// value, then check the options against each other. Anything not given keeps the default from
// MapToolOptions, except jobs, which is always set here.
MapToolOptions ParseMapToolOptions(const std::vector<std::string>& args)
{
    // Must come before the library sees the arguments, because afterwards an empty inline value
    // could no longer be told from one taken from the next argument.
    RefuseEmptyInlineValues(args);
    MapToolOptions options;
    CLI::App app;
    app.set_help_flag();  // the help is ours, and so is its wording
    bool help = false;
    bool version = false;
    bool convert = false;
    // Held as text until parsing is over, then converted below, so that a bad value gets the
    // tool's message and not the library's.
    std::string channels[3];
    std::string scale;
    std::string matrix;
    std::string alpha;
    std::string maxPixels;
    std::string maxMemory;
    std::string region;
    std::string maskCells;
    std::vector<std::string> positional;
    const char* const axisNames[3] = {"--x", "--y", "--z"};
    // When an option is repeated the last one wins, here and for the other valued options below:
    // --x red --x cb gives cb. Earlier values are dropped without being checked.
    for (int i = 0; i < 3; ++i)
        app.add_option(axisNames[i], channels[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--counts", options.countsPath)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--out-dir", options.outDir)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--scale", scale)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--matrix", matrix)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--alpha", alpha)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--max-pixels", maxPixels)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--max-memory", maxMemory)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--region", region)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--mask-cells", maskCells)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--sum", options.sumPath)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string jobs;
    app.add_option("--jobs", jobs)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--stats", options.stats);
    app.add_flag("--graticule", options.graticule);
    app.add_flag("--convert", convert);
    app.add_flag("--lenient", options.lenient);
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    // A name without dashes makes this a positional, and the vector takes as many as there are.
    // How many are right depends on the mode, so CheckCombination counts them.
    app.add_option("INPUT", positional);

    // The library wants the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Gives the library's own complaints, such as an unknown option, the same type as the
        // tool's, so a caller has one kind of usage error to catch.
        throw EMapToolUsage(e.what());
    }
    // Comes before the values are looked at, so --help --scale nonsense still shows the help.
    // Errors from the split itself, such as an unknown option, come first even so. With both flags
    // given, help wins over version.
    if (help) {
        options.mode = MapToolMode::Help;
        return options;
    }
    if (version) {
        options.mode = MapToolMode::Version;
        return options;
    }

    // The planes and the matrix also choose the cells --mask-cells names.
    bool mapOptionGiven = options.stats || options.graticule;
    // Kept apart from mapOptionGiven so that a masked conversion can accept the plane options
    // while still refusing the rest.
    bool planeOptionGiven = false;
    // The first two axes mark planeOptionGiven and the third mapOptionGiven, so with --mask-cells
    // an --x is accepted and a --z refused.
    for (int i = 0; i < 3; ++i) {
        // Asks whether the option was given, not whether its text is empty: a missing one keeps
        // its default, while an empty one, as in --x "", is an error.
        if (app.count(axisNames[i]) == 0)
            continue;
        if (channels[i].empty())
            throw EMapToolUsage(std::string(axisNames[i]) + " needs a value");
        if (i == 0)
            options.x = PlaneOption(axisNames[i], channels[i]);
        else if (i == 1)
            options.y = PlaneOption(axisNames[i], channels[i]);
        else
            options.z = ChannelOption(axisNames[i], channels[i]);
        (i < 2 ? planeOptionGiven : mapOptionGiven) = true;
    }
    // Giving the option is what counts, not its value: even --scale clip, the default, marks a map
    // option and is refused with --convert.
    if (app.count("--scale") != 0) {
        const auto parsed = ParseCountScale(scale);
        if (!parsed)
            throw EMapToolUsage("--scale wants clip, peak, sqrt or log, not '" + scale + "'");
        options.scale = *parsed;
        mapOptionGiven = true;
    }
    // Belongs with the planes because the weights change what luma, cb and cr come to, and so
    // which cells a mask selects.
    if (app.count("--matrix") != 0) {
        const auto parsed = ParseMatrix(matrix);
        if (!parsed)
            throw EMapToolUsage("--matrix wants bt601 or bt709, not '" + matrix + "'");
        options.matrix = *parsed;
        planeOptionGiven = true;
    }
    if (app.count("--alpha") != 0) {
        if (alpha != "count" && alpha != "skip")
            throw EMapToolUsage("--alpha wants count or skip, not '" + alpha + "'");
        options.skipTransparent = alpha == "skip";
        mapOptionGiven = true;
    }
    // Neither limit marks a map option, as both apply to reading any picture and may go with
    // --convert. A value of 0 is stored as it is and means no limit.
    if (app.count("--max-pixels") != 0)
        options.maxPixels = PixelCount(maxPixels);
    if (app.count("--max-memory") != 0)
        options.maxMemory = MemorySize(maxMemory);
    // Replaces the struct's default of 1 in every mode, though only a batch or a sum reads several
    // inputs at once.
    options.jobs = app.count("--jobs") != 0 ? JobCount(jobs) : DefaultJobs();
    // CheckCombination takes an empty path to mean that the option was not given. Without this
    // test, --sum "" with two names would quietly become a plain map written over the second name;
    // the same reasoning holds for the next two options.
    if (app.count("--sum") != 0 && options.sumPath.empty())
        throw EMapToolUsage("--sum needs a value");
    if (app.count("--counts") != 0 && options.countsPath.empty())
        throw EMapToolUsage("--counts needs a value");
    if (app.count("--out-dir") != 0 && options.outDir.empty())
        throw EMapToolUsage("--out-dir needs a value");
    // Only the text is checked here. No picture has been opened yet, so whether the region fits
    // inside one cannot be told.
    if (app.count("--region") != 0) {
        options.region = ParsePictureRegion(region);
        if (!options.region)
            throw EMapToolUsage("--region wants X,Y,W,H, four whole numbers with W and H at least 1, not '" + region + "'");
    }
    // From here on an empty optional means the option was absent, as a text that did not parse has
    // been refused; CheckCombination relies on that for the region and the mask alike.
    if (app.count("--mask-cells") != 0) {
        options.maskCells = ParseCellSelection(maskCells);
        if (!options.maskCells)
            throw EMapToolUsage("--mask-cells wants X0,Y0,X1,Y1, four whole numbers from 0 to 255, not '" + maskCells + "'");
    }
    // Has to be last: it compares the converted values and both flags, and it is what fills in the
    // mode, the inputs and the output.
    CheckCombination(options, convert, mapOptionGiven, planeOptionGiven, positional);
    return options;
}
