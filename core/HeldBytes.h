#pragma once

#include "ByteSource.h"
#include "MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Bytes of a stream taken into memory as they arrive (a picture the readers
// must see at offsets), each piece reserved from the memory budget before it
// is held. The block grows in place or moves without copying (mremap), so
// holding N bytes costs N, rounded to a page: never a second copy, never
// room reserved in advance that the stream does not fill. Truncate(0) starts
// the next picture of a stream in the same block, so a stream of pictures
// touches fresh pages only where one outgrows those before it.
class THeldBytes {
public:
    THeldBytes() = default;
    ~THeldBytes();
    THeldBytes(const THeldBytes&) = delete;
    THeldBytes& operator=(const THeldBytes&) = delete;

    std::span<const std::uint8_t> Bytes() const noexcept { return {data_, size_}; }
    std::size_t Size() const noexcept { return size_; }

    // Appends up to count bytes of the stream, growing `reservation` first
    // where it holds less than the bytes will take (`what` names them in a
    // refusal); false when the stream ended sooner.
    bool Append(ByteSource& stream, std::uint64_t count, TReservation& reservation, const std::string& what);

    // Room for count bytes after those held, reserved as Append reserves,
    // for the caller to fill and use in place; it stays room (Size() does
    // not change) and holds nothing once the block grows again.
    std::span<std::uint8_t> Room(std::size_t count, TReservation& reservation, const std::string& what);

    // Drops the bytes past `size` (giving them back to nobody: the caller
    // may hand them back to the stream first); the block stays.
    void Truncate(std::size_t size) noexcept;
    // Drops the bytes and gives the block back to the system.
    void Clear() noexcept;

private:
    void Grow(std::size_t capacity);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
