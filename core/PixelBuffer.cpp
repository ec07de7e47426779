#include "PixelBuffer.h"

#include "AddressSanitizer.h"
#include "OutOfResources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the heap is quicker than a system call and a page fault.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

// AddressSanitizer watches only its own heap: a block mapped here would have
// no poisoned bytes behind it, so an overrun past a large raster would pass
// unseen. Sanitizer builds therefore take every block from the heap.
constexpr bool kHeapOnly = kAddressSanitizer;

// The kernel may promise more than the machine has and fail only when the
// pages are touched; a raster larger than all of memory is refused up front.
std::size_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return SIZE_MAX;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

// Whether to ask for huge pages. Where the kernel gives them to every
// aligned block anyway ("always"), it does so only when one is free at once,
// and the advice would add the right to stall in compaction (defrag's
// default, "madvise"); where it gives them only on request, 4 KiB pages cost
// twice as much on a host with expensive faults, so they are asked for.
bool AskForHugePages()
{
    std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (file == nullptr)
        return true;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, file) != nullptr;
    std::fclose(file);
    return !read || std::strstr(mode, "[always]") == nullptr;
}

}  // namespace

TPixelBuffer::TPixelBuffer(std::size_t size) : size_(size)
{
    static const std::size_t physicalMemory = PhysicalMemory();
    if (size > physicalMemory)
        ThrowOutOfResources();
    if (size < kMapThreshold || kHeapOnly) {
        // calloc(0) may return null; one byte keeps Data() a valid pointer.
        data_ = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
        if (data_ == nullptr)
            ThrowOutOfResources();
        return;
    }
    // Round up to whole huge pages and align the start to one, so the kernel
    // can back the block with huge pages: half the page faults' cost or less.
    if (size > SIZE_MAX - 2 * kHugePage)
        ThrowOutOfResources();
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t request = rounded + kHugePage;
    void* raw = mmap(nullptr, request, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        ThrowOutOfResources();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = request - head - rounded;
    if (head != 0)
        munmap(raw, head);
    if (tail != 0)
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    static const bool askForHugePages = AskForHugePages();
    if (askForHugePages)
        madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    data_ = reinterpret_cast<std::uint8_t*>(aligned);
    mappedSize_ = rounded;
}

TPixelBuffer::~TPixelBuffer()
{
    if (mappedSize_ != 0)
        munmap(data_, mappedSize_);
    else
        std::free(data_);
}
