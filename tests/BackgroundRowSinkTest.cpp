#include "core/BackgroundRowSink.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 5;
constexpr std::size_t kRowBytes = 3 * kWidth;

std::uint8_t Byte(int y, std::size_t i)
{
    return static_cast<std::uint8_t>(y * 31 + i * 7);
}

// A reader's loop: fills each band in place, row y with Byte(y, i), hands it on.
void Feed(BackgroundRowSink& rows, int height)
{
    for (int y = 0; y < height;) {
        std::uint8_t* band = rows.Band();
        const int count = std::min(rows.BandRows(), height - y);
        for (int j = 0; j < count; ++j)
            for (std::size_t i = 0; i < kRowBytes; ++i)
                band[j * kRowBytes + i] = Byte(y + j, i);
        rows.Hand(y, count);
        y += count;
    }
    rows.Finish();
}

TEST(BackgroundRowSinkTest, EveryRowReachesTheSinkInOrderWithItsBytes)
{
    for (const int bandRows : {0, 1, 3, 64})
        for (const int height : {0, 1, 7, 100}) {
            RecordingSink sink;
            PictureInfo info;
            info.format = PictureFormat::Jpeg, info.width = kWidth, info.height = height, info.bitDepth = 8;
            info.colour = "rgb";
            sink.Begin(info);
            {
                BackgroundRowSink rows(sink, kRowBytes, bandRows);
                EXPECT_GE(rows.BandRows(), 1);
                Feed(rows, height);
            }
            ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(height)) << "bands of " << bandRows;
            for (int y = 0; y < height; ++y)
                for (std::size_t i = 0; i < kRowBytes; ++i)
                    ASSERT_EQ(sink.rows[y][i], Byte(y, i)) << "bands of " << bandRows << ", row " << y << " byte " << i;
        }
}

// Throws Stop at a given row, after taking its time over each row, and
// counts what it was given.
class SlowStoppingSink final : public RowSink {
public:
    SlowStoppingSink(int stopAt, std::chrono::microseconds perRow) : stopAt_(stopAt), perRow_(perRow) {}
    void Begin(const PictureInfo&) override {}
    void Row(int y, std::span<const std::uint8_t>) override
    {
        std::this_thread::sleep_for(perRow_);
        if (y == stopAt_)
            throw Stop{};
        ++taken;
    }
    std::atomic<int> taken{0};

private:
    int stopAt_;
    std::chrono::microseconds perRow_;
};

TEST(BackgroundRowSinkTest, TheSinksExceptionComesOutOfTheReadersCalls)
{
    // Stopping in the first band, in a later one, in the last but one while
    // the last waits its turn, and in the last one: the failures of the last
    // two only Finish can report.
    for (const int stopAt : {0, 9, 92, 99}) {
        SlowStoppingSink sink(stopAt, std::chrono::microseconds(200));
        BackgroundRowSink rows(sink, kRowBytes, 4);
        EXPECT_THROW(Feed(rows, 100), Stop) << "stopping at " << stopAt;
        EXPECT_EQ(sink.taken.load(), stopAt) << "stopping at " << stopAt;
    }
}

// The reader throws with both bands handed over to a slow sink: leaving
// its scope ends the worker after the band it is on, without the other.
TEST(BackgroundRowSinkTest, AReaderThatFailsMidwayStopsTheWorker)
{
    SlowStoppingSink sink(-1, std::chrono::milliseconds(20));
    try {
        BackgroundRowSink rows(sink, kRowBytes, 8);
        for (int band = 0; band < 2; ++band) {
            rows.Band();
            rows.Hand(band * 8, 8);
        }
        throw std::runtime_error("damaged");
    } catch (const std::runtime_error&) {
    }
    EXPECT_LE(sink.taken.load(), 8);
}

}  // namespace
