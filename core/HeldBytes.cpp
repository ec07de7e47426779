#include "HeldBytes.h"

#include "AddressSanitizer.h"
#include "OutOfResources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;
// The reservation grows by at least this much at a time, so that a long
// stream does not take the budget's lock for every piece.
constexpr std::uint64_t kReservationStep = std::uint64_t{1} << 20;

// AddressSanitizer watches its own heap only: its builds grow on the heap,
// where an overrun is seen, at the cost of a copy as the block moves.
constexpr bool kHeapOnly = kAddressSanitizer;

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
    return size;
}

}  // namespace

THeldBytes::~THeldBytes()
{
    Clear();
}

void THeldBytes::Clear() noexcept
{
    if (data_ != nullptr) {
        if (kHeapOnly)
            std::free(data_);
        else
            munmap(data_, capacity_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void THeldBytes::Truncate(std::size_t size) noexcept
{
    size_ = std::min(size, size_);
}

void THeldBytes::Grow(std::size_t capacity)
{
    // Address room doubles (it costs no memory until written); the pages
    // that hold bytes are all that is ever resident.
    const std::size_t page = PageSize();
    std::size_t wanted = std::max({capacity, capacity_ * 2, kPiece});
    wanted = (wanted + page - 1) / page * page;
    void* moved = nullptr;
    if (kHeapOnly) {
        moved = std::realloc(data_, wanted);
        if (moved == nullptr)
            ThrowOutOfResources();
    } else if (data_ == nullptr) {
        moved = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (moved == MAP_FAILED)
            ThrowOutOfResources();
    } else {
        moved = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            ThrowOutOfResources();
    }
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = wanted;
}

std::span<std::uint8_t> THeldBytes::Room(std::size_t count, TReservation& reservation, const std::string& what)
{
    const std::uint64_t needed = std::uint64_t{size_} + count;
    if (needed > reservation.Bytes())
        reservation.Grow(needed - reservation.Bytes(), what);
    if (size_ + count > capacity_)
        Grow(size_ + count);
    return {data_ + size_, count};
}

bool THeldBytes::Append(ByteSource& stream, std::uint64_t count, TReservation& reservation, const std::string& what)
{
    while (count > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
        const std::uint64_t needed = std::uint64_t{size_} + piece;
        if (needed > reservation.Bytes())
            reservation.Grow(std::max(needed - reservation.Bytes(), std::min(count, kReservationStep)), what);
        if (size_ + piece > capacity_)
            Grow(size_ + piece);
        const std::size_t got = stream.Read({data_ + size_, piece});
        size_ += got;
        if (got < piece)
            return false;
        count -= got;
    }
    return true;
}
