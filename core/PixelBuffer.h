#pragma once

#include <cstddef>
#include <cstdint>

// One block of zero-filled pixel memory. Large blocks come straight from the
// kernel (already zero, no page touched until written, huge pages asked for),
// small ones from the heap, as are all blocks in an AddressSanitizer build so
// that it sees every overrun. Throws EOutOfResources when the memory is refused.
class TPixelBuffer {
public:
    explicit TPixelBuffer(std::size_t size);
    ~TPixelBuffer();
    TPixelBuffer(const TPixelBuffer&) = delete;
    TPixelBuffer& operator=(const TPixelBuffer&) = delete;

    std::uint8_t* Data() noexcept { return data_; }
    const std::uint8_t* Data() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedSize_ = 0;  // 0 when the block came from the heap
};
