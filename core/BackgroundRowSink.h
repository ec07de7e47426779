#pragma once

#include "RowSink.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Lets a reader decode the next band of rows while a worker thread hands the
// band before it to the sink, so the sink's work (a count, a copy) overlaps
// the decoding. Two bands take turns: the reader fills the one Band() gives,
// in place, and Hand()s it over. The sink sees its rows in order, one call at
// a time, as ever, only from the worker thread.
// An exception from the sink stops the worker; the reader's next Band(),
// Hand() or Finish() throws it, so it comes out of the reader's call. When
// the reader throws instead, the destructor stops the worker after the band
// it is on and drops the rest.
class BackgroundRowSink {
public:
    // Rows of rowBytes bytes, bands of bandRows rows; Begin was already called.
    // Throws EOutOfResources when the bands cannot be had.
    BackgroundRowSink(RowSink& sink, std::size_t rowBytes, int bandRows);
    ~BackgroundRowSink();
    BackgroundRowSink(const BackgroundRowSink&) = delete;
    BackgroundRowSink& operator=(const BackgroundRowSink&) = delete;

    int BandRows() const noexcept { return bandRows_; }
    // Room for BandRows() rows, rowBytes apart, once the worker is done with
    // it; the same band until it is handed over.
    std::uint8_t* Band();
    // The band's first `rows` rows, the picture's rows firstRow onwards.
    void Hand(int firstRow, int rows);
    // Waits until the sink has every handed row.
    void Finish();

private:
    struct Slot {
        std::vector<std::uint8_t> rows;
        int firstRow = 0;
        int count = 0;
        bool full = false;
    };

    void Work();
    // With the lock held: the sink's exception, if it threw.
    void ThrowIfFailed();

    RowSink& sink_;
    const std::size_t rowBytes_;
    const int bandRows_;
    Slot slots_[2];
    int filling_ = 0;  // the slot the reader fills next; the worker takes them in the same turn
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};
