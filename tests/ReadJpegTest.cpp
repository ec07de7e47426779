/*
 * Encodes small pictures with MakeJpeg, reads them through ReadJpeg into a sink that keeps the
 * rows, and compares those rows with a separate plain decode of the same bytes, reordered or
 * converted by the helpers here. Damaged, unsupported and oversized inputs come from patching,
 * cutting or repeating bytes of a good file, and the type or exact message of the exception is
 * checked. The patching helpers find their place by JPEG markers, so they depend on the segment
 * layout of the files they are given. The memory and time test forks a child and receives its
 * figures over a pipe.
 */
#include "formats/ReadJpeg.h"

#include "FormatTestSupport.h"
#include "JpegTestSupport.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {


// An exception from ReadJpeg passes straight through and the partly filled sink is lost with it,
// so a test that inspects the sink after a refusal has to call ReadJpeg itself.
RecordingSink RecordJpeg(const std::vector<std::uint8_t>& bytes, const PixelBudget& budget = kRoomy)
{
    MemorySource source(bytes);
    RecordingSink sink;
    ReadJpeg(source, budget, sink);
    return sink;
}

// The plain decode in Blue, Green, Red.
std::vector<std::uint8_t> ExpectedPixels(const std::vector<std::uint8_t>& file)
{
    int components = 0;
    const std::vector<std::uint8_t> plain = PlainDecode(file, components);
    std::vector<std::uint8_t> bgr;
    // Each step is one pixel, since PlainDecode sets components to the samples per pixel. Grey is
    // written three times because the result is compared with three bytes per pixel; otherwise the
    // first three samples are taken as red, green, blue and turned round.
    for (std::size_t i = 0; i < plain.size(); i += components) {
        if (components == 1)
            bgr.insert(bgr.end(), {plain[i], plain[i], plain[i]});
        else
            bgr.insert(bgr.end(), {plain[i + 2], plain[i + 1], plain[i]});
    }
    return bgr;
}

TEST(ReadJpegTest, GreyAndColourJpegsGiveLibjpegsOwnDecode)
{
    // 37 x 23 fits neither 8 x 8 blocks nor the 16 x 16 units of 4:2:0: 37 = 2 * 16 + 5 and 23 =
    // 16 + 7, so the right and bottom units are only partly picture and their padding must not
    // reach the sink. The last three cases shrink this to a single row, column or pixel.
    const struct {
        const char* what;
        JpegRecipe recipe;
        const char* colour;
    } cases[] = {
        {"grey", {37, 23, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1}, "grey"},
        {"YCbCr 4:2:0", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"YCbCr 4:2:2", {37, 23, JCS_RGB, JCS_YCbCr, 2, 1}, "ycbcr"},
        {"YCbCr 4:4:4", {37, 23, JCS_RGB, JCS_YCbCr, 1, 1}, "ycbcr"},
        {"YCbCr 4:4:0", {37, 23, JCS_RGB, JCS_YCbCr, 1, 2}, "ycbcr"},
        {"stored as RGB", {37, 23, JCS_RGB, JCS_RGB, 1, 1}, "rgb"},
        {"progressive", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2, true}, "ycbcr"},
        {"progressive grey", {37, 23, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true}, "grey"},
        {"restart markers", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2, false, 1}, "ycbcr"},
        {"one pixel", {1, 1, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"one row", {70, 1, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"one column", {1, 70, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> file = MakeJpeg(c.recipe);
        RecordingSink sink;
        try {
            sink = RecordJpeg(file);
        } catch (const std::exception& e) {
            // Reports the case by name and goes on to the next one, so that one kind that cannot
            // be read does not hide the results of the others.
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(sink.begins, 1) << c.what;
        EXPECT_EQ(sink.info.format, PictureFormat::Jpeg) << c.what;
        EXPECT_EQ(sink.info.width, c.recipe.width) << c.what;
        EXPECT_EQ(sink.info.height, c.recipe.height) << c.what;
        EXPECT_EQ(sink.info.bitDepth, 8) << c.what;
        EXPECT_EQ(sink.info.colour, c.colour) << c.what;
        // For a JPEG, interlaced stands for progressive coding, so the recipe's flag is the
        // expected value.
        EXPECT_EQ(sink.info.interlaced, c.recipe.progressive) << c.what;
        EXPECT_EQ(sink.Pixels(), ExpectedPixels(file)) << c.what;
    }
}

TEST(ReadJpegTest, ReadsFromAPipeInPieces)
{
    const std::vector<std::uint8_t> file = MakeJpeg({300, 200, JCS_RGB, JCS_YCbCr, 2, 2, true});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Writing needs its own thread: a pipe holds a limited amount, and a writer on the reading
    // thread would block for good once the pipe was full.
    std::thread writer([&] {
        for (std::size_t at = 0; at < file.size(); at += 1000)
            if (write(fds[1], file.data() + at, std::min<std::size_t>(1000, file.size() - at)) < 0)
                break;
        // Closing the write end is what gives the reader its end of file.
        close(fds[1]);
    });
    FileSource source(fds[0], FileSource::Stream{});
    RecordingSink sink;
    // The macro catches what ReadJpeg throws, so control still reaches the join; destroying a
    // thread that is still joinable would end the whole process.
    EXPECT_NO_THROW(ReadJpeg(source, kRoomy, sink));
    writer.join();
    // Closed only after the join, because a write to a pipe without a reader raises SIGPIPE.
    close(fds[0]);
    EXPECT_EQ(sink.Pixels(), ExpectedPixels(file));
}

// The file with its frame marker and sample precision changed.
std::vector<std::uint8_t> WithFrame(std::vector<std::uint8_t> file, std::uint8_t marker, std::uint8_t precision)
{
    // Finds the first frame header with marker C0, C1 or C2; a file without one comes back
    // unchanged. The bound keeps the precision byte at i + 4 inside the file.
    for (std::size_t i = 0; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC2) {
            file[i + 1] = marker;
            // The precision follows the two marker bytes and the two length bytes, hence offset 4.
            file[i + 4] = precision;
            break;
        }
    return file;
}

// Passes only if reading throws EInvalidGraphic with exactly this message. An exception of an
// unrelated type is not caught here and fails the calling test.
void ExpectRefused(const char* what, const std::vector<std::uint8_t>& bytes, const std::string& message)
{
    try {
        RecordJpeg(bytes);
        ADD_FAILURE() << what << ": read without complaint";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), message) << what;
    }
}

TEST(ReadJpegTest, DamagedFilesAreRefusedWithLibjpegsMessage)
{
    // Both a sequential and a progressive file are cut, as a progressive picture arrives in
    // several scans and a cut leaves it coarse rather than short of rows.
    const std::vector<std::uint8_t> good = MakeJpeg({37, 23, JCS_RGB, JCS_YCbCr, 2, 2});
    const std::vector<std::uint8_t> progressive = MakeJpeg({37, 23, JCS_RGB, JCS_YCbCr, 2, 2, true});
    // The frame header claiming 7-bit samples, which no JPEG has.
    std::vector<std::uint8_t> sevenBit = WithFrame(good, 0xC0, 7);
    ExpectRefused("cut inside the data", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
                  "damaged JPEG file: Premature end of input file");
    // The last two bytes are the end-of-image marker, so here the picture data is complete and the
    // file is still refused.
    ExpectRefused("cut before the end marker", {good.begin(), good.end() - 2}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("progressive, cut", {progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() / 2)},
                  "damaged JPEG file: Premature end of input file");
    ExpectRefused("cut inside the header", {good.begin(), good.begin() + 30}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("only the start marker", {0xFF, 0xD8}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("empty", {}, "damaged JPEG file: Empty input file");
    // The message quotes the first two bytes in hex: 'B' is 0x42 and 'M' is 0x4d.
    ExpectRefused("not a JPEG", {'B', 'M', 0, 0}, "damaged JPEG file: Not a JPEG file: starts with 0x42 0x4d");
    ExpectRefused("7-bit samples", sevenBit, "damaged JPEG file: Unsupported JPEG data precision 7");
}

// Valid kinds of JPEG that this build of libjpeg-turbo does not decode are
// refused by name as not supported, not as damage; arithmetic coding, which
// it decodes, is read.
TEST(ReadJpegTest, KindsTheLibraryDoesNotDecodeAreNotSupportedByName)
{
    // Every refused case below is this file with two bytes of its frame header replaced. The rest
    // no longer matches the claimed kind, so the expected reason can only come from the header.
    const std::vector<std::uint8_t> good = MakeJpeg({37, 23, JCS_RGB, JCS_YCbCr, 2, 2});
    // The marker outranks the precision: C3 gives the lossless message at 8 and at 16 bits alike,
    // while C9, arithmetic coding, is refused here only because of its 12 bits.
    const struct {
        const char* what;
        std::uint8_t marker;
        std::uint8_t precision;
        const char* reason;
    } cases[] = {
        {"12-bit, extended", 0xC1, 12, "12-bit JPEG pictures are not supported"},
        {"12-bit, progressive", 0xC2, 12, "12-bit JPEG pictures are not supported"},
        {"12-bit, arithmetic-coded", 0xC9, 12, "12-bit JPEG pictures are not supported"},
        {"lossless", 0xC3, 8, "lossless JPEG pictures are not supported"},
        {"lossless, 16-bit", 0xC3, 16, "lossless JPEG pictures are not supported"},
        {"lossless, arithmetic-coded", 0xCB, 8, "lossless JPEG pictures are not supported"},
        {"hierarchical", 0xC5, 8, "hierarchical JPEG pictures are not supported"},
    };
    for (const auto& c : cases) {
        try {
            RecordJpeg(WithFrame(good, c.marker, c.precision));
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const ENotSupported& e) {
            EXPECT_EQ(e.Message(), c.reason) << c.what;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.what << ": expected not supported, got " << e.Message();
        }
    }
    // Arithmetic coding at 8 bits is really encoded here, not patched in, because its pixels are
    // compared as well.
    JpegRecipe arithmetic{37, 23, JCS_RGB, JCS_YCbCr, 2, 2};
    arithmetic.arithmetic = true;
    const std::vector<std::uint8_t> file = MakeJpeg(arithmetic);
    EXPECT_EQ(RecordJpeg(file).Pixels(), ExpectedPixels(file));
}

// CMYK as OpenCV reads it, from Adobe's inverted samples: each of red, green
// and blue is k - (255 - ink) * k / 256 rounded down, which is
// k * (ink + 1) / 256 rounded up.
std::vector<std::uint8_t> ExpectedFromCmyk(const std::vector<std::uint8_t>& file)
{
    int components = 0;
    // Asking for CMYK output makes libjpeg turn YCCK into CMYK too, so one formula serves both
    // kinds.
    const std::vector<std::uint8_t> cmyk = PlainDecode(file, components, JCS_CMYK);
    EXPECT_EQ(components, 4);
    std::vector<std::uint8_t> bgr;
    // Adding 255 before dividing by 256 rounds up. With value 100 and k 200: (200 * 101 + 255) /
    // 256 = 79, and the other form gives 200 - 155 * 200 / 256 = 200 - 121 = 79. A value of 255
    // gives k itself, and the largest result is 255, so the cast loses nothing.
    const auto ink = [](int value, int k) { return static_cast<std::uint8_t>((k * (value + 1) + 255) / 256); };
    // The third sample gives blue and the first gives red, so they are taken in reverse for Blue,
    // Green, Red order. The fourth sample scales all three.
    for (std::size_t i = 0; i + 3 < cmyk.size(); i += 4)
        bgr.insert(bgr.end(), {ink(cmyk[i + 2], cmyk[i + 3]), ink(cmyk[i + 1], cmyk[i + 3]), ink(cmyk[i], cmyk[i + 3])});
    return bgr;
}

TEST(ReadJpegTest, CmykAndYcckGiveTheirInksConvertedAsOpenCvConvertsThem)
{
    // Covers both stored colour spaces, with and without subsampling and in progressive form;
    // colour has to name the space stored in the file, not the one decoded to.
    const struct {
        const char* what;
        JpegRecipe recipe;
        const char* colour;
    } cases[] = {
        {"CMYK", {37, 23, JCS_CMYK, JCS_CMYK, 1, 1}, "cmyk"},
        {"CMYK, the first ink at 2 x 2", {37, 23, JCS_CMYK, JCS_CMYK, 2, 2}, "cmyk"},
        {"YCCK", {37, 23, JCS_CMYK, JCS_YCCK, 2, 2}, "ycck"},
        {"progressive YCCK", {37, 23, JCS_CMYK, JCS_YCCK, 2, 1, true}, "ycck"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> file = MakeJpeg(c.recipe);
        RecordingSink sink;
        try {
            sink = RecordJpeg(file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(sink.info.colour, c.colour) << c.what;
        EXPECT_EQ(sink.info.interlaced, c.recipe.progressive) << c.what;
        EXPECT_EQ(sink.rows.size(), static_cast<std::size_t>(c.recipe.height)) << c.what;
        EXPECT_EQ(sink.Pixels(), ExpectedFromCmyk(file)) << c.what;
    }
}

// The first scan's bytes (its SOS segment and entropy-coded data) and where
// they start.
std::pair<std::size_t, std::vector<std::uint8_t>> FirstScan(const std::vector<std::uint8_t>& file)
{
    // Starts behind the two-byte start-of-image marker and hops from segment to segment. A
    // segment's length counts its own two bytes but not the marker's, hence the added 2. Neither
    // loop checks the file's size, so the file must hold a scan followed by another marker.
    std::size_t at = 2;
    while (!(file[at] == 0xFF && file[at + 1] == 0xDA))
        at += 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
    std::size_t end = at + 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
    // Inside entropy-coded data, FF 00 is a stuffed data byte and FF D0 to FF D7 are restart
    // markers, so only another marker after FF ends the scan.
    while (!(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] < 0xD0 || file[end + 1] > 0xD7)))
        ++end;
    return {at, {file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end)}};
}

// A progressive file with its first scan repeated until it has the given
// number of scans; libjpeg decodes a repeated scan again, with a warning.
std::vector<std::uint8_t> WithScans(const std::vector<std::uint8_t>& file, int ownScans, int scans)
{
    const auto [at, scan] = FirstScan(file);
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    // The copies go in front of the original first scan and behind the tables that precede it, so
    // they decode with the same tables. With 10 own scans and 1000 wanted, 990 copies are added.
    for (int i = ownScans; i < scans; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    return out;
}

TEST(ReadJpegTest, AThousandScansAreReadAndOneMoreIsRefused)
{
    // jpeg_simple_progression writes 10 scans for three components.
    const JpegRecipe recipe{16, 16, JCS_RGB, JCS_YCbCr, 2, 2, true};
    const std::vector<std::uint8_t> file = MakeJpeg(recipe);
    RecordingSink sink;
    EXPECT_NO_THROW(sink = RecordJpeg(WithScans(file, 10, 1000)));
    EXPECT_EQ(sink.rows.size(), 16u);
    ExpectRefused("1,001 scans", WithScans(file, 10, 1001), "damaged JPEG file: more than 1000 scans");
}

// A header of the given size at 4:4:4 in front of a few bytes of data.
std::vector<std::uint8_t> Claiming(JpegRecipe recipe, int width, int height)
{
    std::vector<std::uint8_t> file = MakeJpeg(recipe);
    for (std::size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1 || file[i + 1] == 0xC2)) {
            // Height comes before width in the frame header, both as two bytes with the high one
            // first, after marker, length and precision. 16384 is written as 0x40 0x00; values
            // above 65535 would lose their upper bits.
            file[i + 5] = static_cast<std::uint8_t>(height >> 8);
            file[i + 6] = static_cast<std::uint8_t>(height);
            file[i + 7] = static_cast<std::uint8_t>(width >> 8);
            file[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return file;
}

// In a child, so the peak memory and the time are the reader's alone.
TEST(ReadJpegTest, AHugeClaimInASmallMultiScanFileIsRefusedAtOnceAndSmall)
{
    // The expected 1536 MiB is 16384 * 16384 positions * 3 components * 2 bytes per coefficient. A
    // picture spread over several scans needs its coefficients kept until the last one, whether it
    // is progressive or has one scan per component.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"progressive", Claiming({16, 16, JCS_RGB, JCS_YCbCr, 1, 1, true}, 16384, 16384),
         "jpeg picture of 16384 x 16384 pixels needs 1536 MiB, over the memory limit of 512 MiB"},
        {"one scan per component", Claiming({16, 16, JCS_RGB, JCS_YCbCr, 1, 1, false, 0, true}, 16384, 16384),
         "jpeg picture of 16384 x 16384 pixels needs 1536 MiB, over the memory limit of 512 MiB"},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.file.size(), 2048u) << c.what;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // If the reader hangs, SIGALRM kills the child, and the parent sees that it did not
            // exit normally instead of waiting forever.
            alarm(30);
            close(pipeFds[0]);
            rusage before{};
            // ru_maxrss is a peak that never falls, so the child inherits a baseline from the test
            // process and only the growth over it is reported.
            getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            // Stays as it is if nothing is thrown, and then fails the parent's comparison of
            // messages.
            std::string message = "read without complaint";
            try {
                RecordJpeg(c.file, kDefaultBudget);
            } catch (const Exception& e) {
                message = e.Message();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const std::string report = message + "\n" + std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" +
                                       std::to_string(seconds) + "\n";
            if (write(pipeFds[1], report.data(), report.size()) < 0)
                _exit(2);
            // _exit skips exit handlers and the flushing of stdio buffers copied by the fork, so
            // the child does not repeat the test program's output or shutdown.
            _exit(0);
        }
        // The parent has to give up its copy of the write end, or the read loop below would never
        // see end of file.
        close(pipeFds[1]);
        std::string report;
        char piece[256];
        for (ssize_t got; (got = read(pipeFds[0], piece, sizeof piece)) > 0;)
            report.append(piece, static_cast<std::size_t>(got));
        close(pipeFds[0]);
        int status = 0;
        // Waits only after the pipe is drained, so the child can never be stuck writing while the
        // parent waits for it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": the child did not finish";
        std::istringstream lines(report);
        std::string message, kib, seconds;
        std::getline(lines, message);
        std::getline(lines, kib);
        std::getline(lines, seconds);
        EXPECT_EQ(message, c.message) << c.what;
        // A few MiB: the library's tables and a row or two, never the claimed picture.
        EXPECT_LT(std::stol(kib), 8 * 1024) << c.what << ": KiB more at the peak";
        EXPECT_LT(std::stod(seconds), 1.0) << c.what << ": seconds";
    }
}

TEST(ReadJpegTest, PicturesOverTheBudgetAreRefusedBeforeAnyRow)
{
    const std::vector<std::uint8_t> file = MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2});
    MemorySource source(file);
    RecordingSink sink;
    try {
        // 20 x 10 is 200 pixels, one more than allowed. The last check of this test uses limits of
        // exactly 200 pixels and 20 columns and must succeed, so both limits are inclusive.
        ReadJpeg(source, {199, 1000}, sink);
        FAIL() << "read";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "jpeg picture of 20 x 10 pixels is over the limit of 199 pixels");
    }
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(RecordJpeg(file, {200, 20}).rows.size(), 10u);
}

TEST(ReadJpegTest, FailuresOfTheSourceAndTheSinkComeOutUnchanged)
{
    const std::vector<std::uint8_t> file = MakeJpeg({64, 64, JCS_RGB, JCS_YCbCr, 2, 2});
    // The source fails before its first byte, near the start and halfway through. Each time its
    // own EReadError must arrive, not a message about a damaged file.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{100}, file.size() / 2}) {
        TrickleSource failing(file, 50, failAt);
        RecordingSink sink;
        EXPECT_THROW(ReadJpeg(failing, kRoomy, sink), EReadError) << "failing at " << failAt;
    }

    StoppingSink stopping;
    MemorySource source(file);
    EXPECT_THROW(ReadJpeg(source, kRoomy, stopping), Stop);
}

// The file with one of its scans (the first that is `which`-th from the
// end) repeated `copies` more times before the end-of-image marker: what a
// hostile file does to make a small file cost many passes over the picture.
std::vector<std::uint8_t> WithScanRepeated(const std::vector<std::uint8_t>& file, std::size_t which, int copies)
{
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    // Walks the segments and notes where each scan starts and ends, stopping at the end-of-image
    // marker. A scan's end includes the data behind its header, where the mask F8 leaves D0 for
    // all eight restart markers.
    for (std::size_t i = 2; i + 4 <= file.size();) {
        const std::uint8_t marker = file[i + 1];
        if (marker == 0xD9)
            break;
        const std::size_t length = std::size_t{file[i + 2]} << 8 | file[i + 3];
        std::size_t end = i + 2 + length;
        if (marker == 0xDA) {
            while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0))
                ++end;
            scans.emplace_back(i, end);
        }
        i = end;
    }
    // which counts back from 0 for the last scan; too large a value makes at() throw. With ten
    // scans and which 3, index 6 is taken, the seventh scan.
    const auto [start, end] = scans.at(scans.size() - 1 - which);
    // Drops the final two bytes, which must be the end-of-image marker, and puts it back after the
    // copies.
    std::vector<std::uint8_t> out(file.begin(), file.end() - 2);
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Each scan goes over its components' blocks however few bits it holds:
// scans past a few dozen passes over the picture are refused, so a small
// file cannot cost work out of proportion to the picture it claims.
TEST(ReadJpegTest, ScansThatGoOverThePictureTooOftenAreRefused)
{
    const std::vector<std::uint8_t> file = MakeJpeg({512, 512, JCS_RGB, JCS_YCbCr, 2, 2, true});
    // The progression's DC refinement, over every component's blocks.
    const std::size_t dcRefinement = 3;
    // At 4:2:0 the first component holds four of every six blocks. The ten scans then come to 2 DC
    // passes, 4 * 4/6 for the first component's AC scans and 4 * 1/6 for the others, about 5.3 in
    // all. Twelve more passes make 17.3 and twenty-four more make 29.3, on either side of the
    // limit of 24.
    const struct {
        const char* what;
        int copies;
        bool reads;
    } cases[] = {
        {"the common progression", 0, true},
        {"with a pass over every block repeated 12 times", 12, true},
        {"with it repeated 24 times", 24, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> repeated = WithScanRepeated(file, dcRefinement, c.copies);
        try {
            EXPECT_EQ(RecordJpeg(repeated).rows.size(), 512u) << c.what;
            // Reached only if nothing was thrown, so it fails the case that should have been
            // refused; the handler does the reverse check.
            EXPECT_TRUE(c.reads) << c.what << ": read";
        } catch (const EDamaged& e) {
            EXPECT_FALSE(c.reads) << c.what << ": " << e.Message();
            EXPECT_EQ(e.Message(), "damaged JPEG file: its scans go over the picture more than 24 times") << c.what;
        }
    }
}

}  // namespace
