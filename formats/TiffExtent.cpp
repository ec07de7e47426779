#include "TiffExtent.h"

#include "core/Exception.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Tags whose values locate data: pieces of pixels (offsets paired with byte
// counts) and further directories.
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kTileOffsets = 324;
constexpr std::uint16_t kTileByteCounts = 325;
constexpr std::uint16_t kSubIfds = 330;
constexpr std::uint16_t kJpegInterchange = 513;
constexpr std::uint16_t kJpegInterchangeLength = 514;
constexpr std::uint16_t kExifIfd = 34665;
constexpr std::uint16_t kGpsIfd = 34853;
constexpr std::uint16_t kInteropIfd = 40965;

// Far more directories than any real file has; a chain longer is damage.
constexpr std::size_t kMostDirectories = 4096;
// Entries and strip or tile offsets looked at in all, so that directories
// laid over one another cannot make a small file cost far more work than
// its bytes (a 16384 x 16384 picture in strips of one row has 16384).
constexpr std::uint64_t kMostValues = std::uint64_t{1} << 26;

// Bytes of one value of each field type; 0 for types no writer uses, whose
// data libtiff skips as well.
std::uint64_t TypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;        // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                        // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;      // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // rationals, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
    }
}

class TiffWalk {
public:
    TiffWalk(ByteSource& stream, std::uint64_t most, const std::string& tooLarge, THeldBytes& bytes, TReservation& held,
             const std::string& what)
        : stream_(stream), most_(most), tooLarge_(tooLarge), bytes_(bytes), held_(held), what_(what)
    {
    }

    void Run()
    {
        try {
            Walk();
        } catch (const StreamEnded&) {
        }
    }

private:
    void Walk()
    {
        Hold(8);
        const auto b = bytes_.Bytes();
        little_ = b[0] == 'I';
        big_ = Unsigned(2, 2) == 43;
        std::uint64_t first = 0;
        if (big_) {
            Hold(16);
            if (Unsigned(4, 2) != 8)
                Damaged("its BigTIFF offsets are not 8 bytes");
            first = Unsigned(8, 8);
            Reach(16);
        } else {
            first = Unsigned(4, 4);
            Reach(8);
        }
        std::vector<std::uint64_t> pending{first};
        while (!pending.empty()) {
            const std::uint64_t at = pending.back();
            pending.pop_back();
            if (at == 0 || !seen_.insert(at).second)
                continue;  // the chain's end, or a directory read already (libtiff stops a loop itself)
            if (seen_.size() > kMostDirectories)
                Damaged("more than " + std::to_string(kMostDirectories) + " directories");
            Directory(at, pending);
        }
        Hold(wholeStream_ ? most_ + 1 : extent_);
    }

    [[noreturn]] void Damaged(const std::string& why) { throw EDamaged("damaged TIFF file: " + why); }

    // The stream held up to `end` bytes, read up to where they are not yet.
    void Hold(std::uint64_t end)
    {
        if (end > most_) {
            // A file may reference bytes past its end, which libtiff passes
            // by; only a stream that goes on past what the budget allows is
            // too large, so read that far before telling.
            Hold(most_);
            if (!bytes_.Append(stream_, 1, held_, what_))
                throw StreamEnded{};
            throw EOverBudget(tooLarge_);
        }
        if (end <= bytes_.Size())
            return;
        if (!bytes_.Append(stream_, end - bytes_.Size(), held_, what_))
            throw StreamEnded{};
    }

    // The stream ended before the bytes its directories reach: what came is
    // read as a file of those bytes is, so a stream and a file of the same
    // bytes give the same picture or the same refusal.
    struct StreamEnded {};

    void Reach(std::uint64_t end) { extent_ = std::max(extent_, end); }

    void Looked(std::uint64_t values)
    {
        looked_ += values;
        if (looked_ > kMostValues)
            Damaged("its directories list more than " + std::to_string(kMostValues) + " entries and pieces");
    }

    // A range of `count` values of `size` bytes at `offset`, checked so the sum never wraps.
    std::uint64_t EndOf(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
    {
        if (count > most_ / std::max<std::uint64_t>(size, 1) || offset > most_)
            Hold(most_ + 1);  // refused as over the budget
        return offset + count * size;
    }

    std::uint64_t Unsigned(std::uint64_t at, int size) const
    {
        const auto b = bytes_.Bytes();
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = b[at + static_cast<std::uint64_t>(i)];
            v |= little_ ? byte << (8 * i) : byte << (8 * (size - 1 - i));
        }
        return v;
    }

    // The values of one entry that holds offsets, sizes or directories.
    struct Values {
        std::uint64_t at = 0;  // where they are held
        std::uint64_t count = 0;
        int size = 0;
        bool present = false;  // the directory has the tag, whatever its count
    };

    std::uint64_t ValueAt(const Values& v, std::uint64_t i) const
    {
        return Unsigned(v.at + i * static_cast<std::uint64_t>(v.size), v.size);
    }

    void Directory(std::uint64_t at, std::vector<std::uint64_t>& pending)
    {
        const std::uint64_t countBytes = big_ ? 8 : 2;
        const std::uint64_t entryBytes = big_ ? 20 : 12;
        const std::uint64_t inlineBytes = big_ ? 8 : 4;
        Hold(EndOf(at, 1, countBytes));
        const std::uint64_t entries = Unsigned(at, static_cast<int>(countBytes));
        const std::uint64_t end = EndOf(at + countBytes, entries, entryBytes) + inlineBytes;
        Looked(entries);
        Hold(end);
        Reach(end);

        Values offsets[2], counts[2], jpeg, jpegLength;  // [0] strips, [1] tiles
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t entry = at + countBytes + e * entryBytes;
            const auto tag = static_cast<std::uint16_t>(Unsigned(entry, 2));
            const auto type = static_cast<std::uint16_t>(Unsigned(entry + 2, 2));
            const std::uint64_t size = TypeSize(type);
            if (size == 0)
                continue;
            const std::uint64_t count = Unsigned(entry + 4, big_ ? 8 : 4);
            const std::uint64_t bytes = EndOf(0, count, size);
            Values values{entry + (big_ ? 12 : 8), count, static_cast<int>(size), true};
            if (bytes > inlineBytes) {
                values.at = Unsigned(values.at, static_cast<int>(inlineBytes));
                const std::uint64_t dataEnd = EndOf(values.at, count, size);
                Reach(dataEnd);
                if (!Locates(tag))
                    continue;
                Hold(dataEnd);
            }
            const bool integers = type == 3 || type == 4 || type == 13 || type == 16 || type == 18;
            if (!integers) {
                // Not positions this walk reads; libtiff may still take
                // signed ones as such, so pieces given so count as unsized.
                values.count = 0;
                if (tag == kStripOffsets || tag == kTileOffsets)
                    offsets[tag == kTileOffsets ? 1 : 0] = values;
                continue;
            }
            switch (tag) {
            case kStripOffsets: offsets[0] = values; break;
            case kStripByteCounts: counts[0] = values; break;
            case kTileOffsets: offsets[1] = values; break;
            case kTileByteCounts: counts[1] = values; break;
            case kJpegInterchange: jpeg = values; break;
            case kJpegInterchangeLength: jpegLength = values; break;
            case kSubIfds: case kExifIfd: case kGpsIfd: case kInteropIfd:
                Looked(count);
                for (std::uint64_t i = 0; i < count; ++i)
                    pending.push_back(ValueAt(values, i));
                break;
            }
        }
        for (int k = 0; k < 2; ++k) {
            // Pieces without their byte counts, or offsets and counts that
            // do not pair up: libtiff works the sizes out, for compressed
            // data from the file's size, so the file is all the stream holds.
            if (offsets[k].present && (counts[k].count != offsets[k].count || offsets[k].count == 0))
                wholeStream_ = true;
            const std::uint64_t pieces = std::min(offsets[k].count, counts[k].count);
            Looked(pieces);
            for (std::uint64_t i = 0; i < pieces; ++i) {
                const std::uint64_t length = ValueAt(counts[k], i);
                if (length != 0)
                    Reach(EndOf(ValueAt(offsets[k], i), length, 1));
            }
        }
        if (jpeg.count == 1 && jpegLength.count == 1)
            Reach(EndOf(ValueAt(jpeg, 0), ValueAt(jpegLength, 0), 1));
        pending.push_back(Unsigned(end - inlineBytes, static_cast<int>(inlineBytes)));
    }

    static bool Locates(std::uint16_t tag)
    {
        switch (tag) {
        case kStripOffsets: case kStripByteCounts: case kTileOffsets: case kTileByteCounts:
        case kSubIfds: case kJpegInterchange: case kJpegInterchangeLength:
        case kExifIfd: case kGpsIfd: case kInteropIfd:
            return true;
        }
        return false;
    }

    ByteSource& stream_;
    const std::uint64_t most_;
    const std::string& tooLarge_;
    THeldBytes& bytes_;
    TReservation& held_;
    const std::string& what_;
    bool little_ = true;
    bool big_ = false;
    std::uint64_t extent_ = 0;
    bool wholeStream_ = false;  // the extent is the stream's end: pieces lack their sizes
    std::uint64_t looked_ = 0;
    std::set<std::uint64_t> seen_;
};

}  // namespace

void ReadTiffExtent(ByteSource& stream, std::uint64_t most, const std::string& tooLarge, THeldBytes& bytes,
                    TReservation& held, const std::string& what)
{
    TiffWalk(stream, most, tooLarge, bytes, held, what).Run();
}
