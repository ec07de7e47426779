/*
 * Moves the sink's work to one worker thread by passing two band buffers back and forth. The
 * reader calls Band, fills the memory and calls Hand; Work feeds those rows to the sink and frees
 * the slot. mutex_ guards the full flags, stopping_ and failure_, and one condition variable
 * carries the wake-ups both ways. Finish has to come before destruction, or a band still waiting
 * is lost.
 */
#include "BackgroundRowSink.h"

#include "OutOfResources.h"

#include <span>

BackgroundRowSink::BackgroundRowSink(RowSink& sink, std::size_t rowBytes, int bandRows) :
    sink_(sink), rowBytes_(rowBytes), bandRows_(bandRows < 1 ? 1 : bandRows)
{
    TranslateBadAlloc([&] {
        for (Slot& slot : slots_)
            slot.rows.resize(rowBytes_ * static_cast<std::size_t>(bandRows_));
    });
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        ThrowOutOfResources();
    }
}

BackgroundRowSink::~BackgroundRowSink()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BackgroundRowSink::ThrowIfFailed()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

std::uint8_t* BackgroundRowSink::Band()
{
    std::unique_lock lock(mutex_);
    // A failure ends the wait too, since a worker whose sink threw frees no further slot.
    changed_.wait(lock, [&] { return failure_ || !slots_[filling_].full; });
    ThrowIfFailed();
    return slots_[filling_].rows.data();
}

void BackgroundRowSink::Hand(int firstRow, int rows)
{
    {
        const std::lock_guard lock(mutex_);
        ThrowIfFailed();
        Slot& slot = slots_[filling_];
        slot.firstRow = firstRow;
        slot.count = rows;
        slot.full = true;
        // Runs in step with `taking` in Work: both start at 0 and flip after each band, which
        // keeps the bands in order.
        filling_ = 1 - filling_;
    }
    changed_.notify_all();
}

void BackgroundRowSink::Finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (!slots_[0].full && !slots_[1].full); });
    ThrowIfFailed();
}

void BackgroundRowSink::Work()
{
    int taking = 0;
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || slots_[taking].full; });
            // Stopping wins over a full slot, so the destructor waits for one band at most.
            if (stopping_)
                return;
            slot = &slots_[taking];
        }
        // The slot is the worker's alone until it is marked free again.
        try {
            // With rowBytes_ 300 and firstRow 40, i = 2 passes bytes 600 to 899 as row 42.
            for (int i = 0; i < slot->count; ++i)
                sink_.Row(slot->firstRow + i, std::span<const std::uint8_t>(slot->rows).subspan(rowBytes_ * i, rowBytes_));
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            slot->full = false;
            if (failure_) {
                changed_.notify_all();
                return;
            }
        }
        changed_.notify_all();
        taking = 1 - taking;
    }
}
