/*
 * Checks that a picture's format is told from its first bytes, and that looking ahead in a byte
 * source uses nothing up. The two belong together: whoever detects the format of a source must
 * still be able to read the picture from its start. The source tests peek, read everything that is
 * left and compare it with the bytes that went in, over memory, a short stream and a pipe. The
 * last one asks for the error a bad descriptor gives.
 */
#include "formats/DetectFormat.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each row goes through both overloads, bytes in memory and a source, which have to agree. The
// near misses mark how much must match: the full 8-byte PNG signature, a third 0xFF for JPEG,
// white space after a PNM magic number.
TEST(DetectFormatTest, TheFirstBytesDecide)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        PictureFormat format;
    } cases[] = {
        {"BMP", {'B', 'M', 0x36, 0}, PictureFormat::Bmp},
        {"BMP, two bytes only", {'B', 'M'}, PictureFormat::Bmp},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, PictureFormat::Png},
        {"PNG with a line-end changed", {0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'}, PictureFormat::Unknown},
        {"PNG signature cut", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, PictureFormat::Unknown},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::Jpeg},
        {"JPEG start without a marker after it", {0xFF, 0xD8, 0x00}, PictureFormat::Unknown},
        {"other bitmap kinds", {'B', 'A', 0, 0}, PictureFormat::Unknown},
        {"PGM", {'P', '5', '\n', '1'}, PictureFormat::Pnm},
        {"PPM, a space after the magic", {'P', '6', ' ', '1'}, PictureFormat::Pnm},
        {"PAM", {'P', '7', '\n', 'W'}, PictureFormat::Pnm},
        {"PPM, a comment against the magic", {'P', '6', '#'}, PictureFormat::Unknown},
        {"plain PPM", {'P', '3', '\n', '1'}, PictureFormat::Unknown},
        {"PBM bitmap", {'P', '4', '\n', '1'}, PictureFormat::Unknown},
        {"magic number alone", {'P', '6'}, PictureFormat::Unknown},
        {"text", {'h', 'e', 'l', 'l', 'o'}, PictureFormat::Unknown},
        {"empty", {}, PictureFormat::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectFormat(c.bytes), c.format) << c.what;
        MemorySource source(c.bytes);
        EXPECT_EQ(DetectFormat(source), c.format) << c.what;
    }
    EXPECT_STREQ(FormatName(PictureFormat::Bmp), "bmp");
    EXPECT_STREQ(FormatName(PictureFormat::Png), "png");
    EXPECT_STREQ(FormatName(PictureFormat::Jpeg), "jpeg");
    EXPECT_STREQ(FormatName(PictureFormat::Pnm), "pnm");
    EXPECT_STREQ(FormatName(PictureFormat::Unknown), "unknown");
}

std::vector<std::uint8_t> Counting(std::size_t n)
{
    // Neighbours differ by 7 and the pattern repeats only after 256 bytes, so a byte lost, doubled
    // or out of place shows in a comparison.
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// Everything a source gives, read in pieces of the given size.
std::vector<std::uint8_t> Drain(ByteSource& source, std::size_t piece)
{
    // A read may give fewer bytes than the buffer holds, so only the part filled is kept; zero
    // bytes means the end. The piece size must not be 0, or the loop would end before anything was
    // read.
    std::vector<std::uint8_t> all, buffer(piece);
    for (std::size_t got; (got = source.Read(buffer)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

TEST(ByteSourceTest, PeekedBytesAreReadAgainFromTheStart)
{
    const std::vector<std::uint8_t> bytes = Counting(1000);
    // The sizes lie below, at and above the 8 bytes peeked, so those bytes are handed out in
    // parts, exactly, and with room to spare.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096}}) {
        TrickleSource source(bytes, 3);
        const auto first = source.Peek(8);
        ASSERT_EQ(first.size(), 8u);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
        EXPECT_EQ(Drain(source, piece), bytes) << "pieces of " << piece;
    }
    // Peeking again after a read looks at what comes next.
    MemorySource source(bytes);
    std::vector<std::uint8_t> two(2);
    source.Read(two);
    const auto next = source.Peek(4);
    EXPECT_EQ(std::vector<std::uint8_t>(next.begin(), next.end()), std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 6));
    EXPECT_EQ(Drain(source, 100), std::vector<std::uint8_t>(bytes.begin() + 2, bytes.end()));
}

TEST(ByteSourceTest, ShortStreamsPeekWhatThereIs)
{
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    MemorySource source(bytes);
    EXPECT_EQ(source.Peek(8).size(), 3u);
    EXPECT_EQ(Drain(source, 8), bytes);
}

TEST(ByteSourceTest, AStreamReadsAPipe)
{
    const std::vector<std::uint8_t> bytes = Counting(200000);  // more than a pipe holds
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // write blocks once the pipe is full, so it needs a thread of its own while this one
        // reads. Closing the write end is what tells the reader that the data are over; without it
        // Drain would wait for ever. The join comes after the draining for the same reason: the
        // other way round, both sides would wait.
        std::thread writer([&] {
            if (write(fds[1], bytes.data(), bytes.size()) < 0)
                ADD_FAILURE() << "write failed";
            close(fds[1]);
        });
        std::vector<std::uint8_t> got;
        FileSource source(fds[0], FileSource::Stream{});
        source.Peek(8);
        got = Drain(source, 5000);
        close(fds[0]);
        writer.join();
        EXPECT_EQ(got, bytes);
    }
}

TEST(ByteSourceTest, AFailedReadIsAReadError)
{
    // -1 is no open descriptor, so the system's read fails at once, and its own reason follows the
    // fixed words in the message.
    FileSource closed(-1, FileSource::Stream{});
    std::vector<std::uint8_t> buffer(4);
    try {
        closed.Read(buffer);
        FAIL() << "read from no descriptor";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "cannot be read: Bad file descriptor");
    }
}

}  // namespace
