#include "CountsFile.h"

#include "Plane.h"
#include "MapSide.h"

#include "core/Exception.h"

#include <bitset>
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kNpyMagic[] = "\x93NUMPY";
constexpr std::size_t kNpyMagicSize = 6;
constexpr std::size_t kCellBytes = 8;
constexpr std::size_t kNpyLongestHeader = 4096;

[[noreturn]] void Damaged(const std::string& why)
{
    throw EDamaged("damaged counts file: " + why);
}

// "blue,green,count" or "cb@bt709,cr@bt709,count": the planes of x and y
// (and their matrix), or nothing. Two planes that use a matrix name the same.
std::optional<MapPlanes> CsvHeader(std::string_view line)
{
    const std::size_t first = line.find(',');
    const std::size_t second = line.find(',', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos || line.substr(second) != ",count")
        return std::nullopt;
    const auto x = ParseAxisLabel(line.substr(0, first));
    const auto y = ParseAxisLabel(line.substr(first + 1, second - first - 1));
    if (!x || !y)
        return std::nullopt;
    if (UsesMatrix(x->first) && UsesMatrix(y->first) && x->second != y->second)
        return std::nullopt;
    return MapPlanes{x->first, y->first, UsesMatrix(x->first) ? x->second : y->second};
}

// Lines of a source, read a large piece at a time: a byte at a time, a full
// CSV would cost a system call for each of its million bytes.
class LineReader {
public:
    explicit LineReader(ByteSource& source) : source_(source) {}

    // The next line without its end, valid until the next call; false at
    // the end of the source.
    bool Next(std::string_view& line)
    {
        for (;;) {
            const std::uint8_t* at = buffer_ + start_;
            if (const void* end = std::memchr(at, '\n', held_ - start_)) {
                const std::size_t size = static_cast<const std::uint8_t*>(end) - at;
                if (size > kCountsLongestLine)
                    Damaged("a line longer than any counts line");
                line = std::string_view(reinterpret_cast<const char*>(at), size);
                start_ += size + 1;
                return true;
            }
            if (held_ - start_ > kCountsLongestLine)
                Damaged("a line longer than any counts line");
            // The part of a line left at the end moves to the front, and more comes after it.
            std::memmove(buffer_, at, held_ - start_);
            held_ -= start_;
            start_ = 0;
            const std::size_t got = ended_ ? 0 : source_.Read({buffer_ + held_, sizeof buffer_ - held_});
            ended_ = got < sizeof buffer_ - held_;
            held_ += got;
            if (got == 0) {
                if (held_ != 0)
                    Damaged("its last line has no end");
                return false;
            }
        }
    }

private:
    ByteSource& source_;
    std::uint8_t buffer_[65536];
    std::size_t start_ = 0;
    std::size_t held_ = 0;
    bool ended_ = false;
};

// A whole number in decimal digits and nothing else, that fits.
template <typename T>
bool Number(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

void AddCsv(ByteSource& source, TExactCounts& counts)
{
    LineReader lines(source);
    std::string_view line;
    lines.Next(line);
    const auto planes = CsvHeader(line);
    if (!planes)
        Damaged("its header is not x,y,count");
    if (!planes->Same(counts.Planes()))
        throw ENotSupported("counts of " + PlanesLabel(*planes) + " cannot be added to a map of " + PlanesLabel(counts.Planes()));
    // A cell named twice: a file joined to itself, or edited by hand; which count was meant is not known.
    std::bitset<std::size_t(kMapSide) * kMapSide> named;
    for (std::uint64_t number = 2; lines.Next(line); ++number) {
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        unsigned column = 0, row = 0;
        std::uint64_t n = 0;
        if (first == std::string_view::npos || second == std::string_view::npos ||
            !Number(line.substr(0, first), column) || !Number(line.substr(first + 1, second - first - 1), row) ||
            !Number(line.substr(second + 1), n) || column >= kMapSide || row >= kMapSide)
            Damaged("line " + std::to_string(number) + " is not x,y,count with x and y below 256");
        const std::size_t cell = MapCell(column, row);
        if (named[cell])
            Damaged("line " + std::to_string(number) + " names the cell " + std::to_string(column) + "," +
                    std::to_string(row) + " again");
        named[cell] = true;
        counts.AddCell(static_cast<int>(column), static_cast<int>(row), n);
    }
}

void ReadExactly(ByteSource& source, std::uint8_t* out, std::size_t size)
{
    if (source.Read({out, size}) != size)
        Damaged("cut short");
}

// What a NumPy header says, as far as counts need it.
struct NpyHeader {
    std::optional<std::string> descr;
    std::optional<bool> fortranOrder;
    std::optional<std::vector<std::uint64_t>> shape;
};

// The header's Python dictionary literal: the keys 'descr' (a string),
// 'fortran_order' (True or False) and 'shape' (a tuple of whole numbers),
// each once, in any order, with any spaces and an optional trailing comma,
// which is all numpy.save writes and all numpy.load takes.
class NpyHeaderParser {
public:
    explicit NpyHeaderParser(std::string_view text) : text_(text) {}

    NpyHeader Parse()
    {
        NpyHeader header;
        Expect('{');
        while (!Take('}')) {
            const std::string key = String();
            Expect(':');
            if (key == "descr" && !header.descr)
                header.descr = String();
            else if (key == "fortran_order" && !header.fortranOrder)
                header.fortranOrder = Boolean();
            else if (key == "shape" && !header.shape)
                header.shape = Tuple();
            else
                Fail();
            if (!Take(',')) {
                Expect('}');
                break;
            }
        }
        SkipSpace();
        if (at_ != text_.size() || !header.descr || !header.fortranOrder || !header.shape)
            Fail();
        return header;
    }

private:
    [[noreturn]] static void Fail() { Damaged("its NumPy header is not the dictionary of descr, fortran_order and shape"); }

    void SkipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c)
    {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Take(c))
            Fail();
    }
    // A string in single or double quotes; the names and types here need no escapes.
    std::string String()
    {
        SkipSpace();
        if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"'))
            Fail();
        const char quote = text_[at_++];
        const std::size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos || text_.substr(at_, end - at_).find('\\') != std::string_view::npos)
            Fail();
        std::string value(text_.substr(at_, end - at_));
        at_ = end + 1;
        return value;
    }
    bool Boolean()
    {
        SkipSpace();
        for (const auto& [word, value] : {std::pair{std::string_view("True"), true}, std::pair{std::string_view("False"), false}})
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return value;
            }
        Fail();
    }
    // "()", "(256,)", "(256, 256)", "(256, 256,)".
    std::vector<std::uint64_t> Tuple()
    {
        Expect('(');
        std::vector<std::uint64_t> sizes;
        while (!Take(')')) {
            SkipSpace();
            std::size_t end = at_;
            while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')
                ++end;
            std::uint64_t size = 0;
            if (sizes.size() == 8 || !Number(text_.substr(at_, end - at_), size))
                Fail();
            sizes.push_back(size);
            at_ = end;
            if (!Take(',')) {
                Expect(')');
                break;
            }
        }
        return sizes;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

void AddNpy(ByteSource& source, TExactCounts& counts)
{
    // The magic, two version bytes, and a header length of 2 bytes (version
    // 1) or 4 (versions 2 and 3).
    std::uint8_t start[kNpyMagicSize + 2 + 4];
    ReadExactly(source, start, 8);
    const int major = start[kNpyMagicSize];
    std::size_t headerSize = 0;
    if (major == 1) {
        ReadExactly(source, start + 8, 2);
        headerSize = start[8] | std::size_t{start[9]} << 8;
    } else if (major == 2 || major == 3) {
        ReadExactly(source, start + 8, 4);
        headerSize = start[8] | std::size_t{start[9]} << 8 | std::size_t{start[10]} << 16 | std::size_t{start[11]} << 24;
    } else {
        Damaged("NumPy format version " + std::to_string(major) + " is unknown");
    }
    if (headerSize > kNpyLongestHeader)
        Damaged("its NumPy header is too long");
    std::string text(headerSize, '\0');
    ReadExactly(source, reinterpret_cast<std::uint8_t*>(text.data()), headerSize);
    const NpyHeader header = NpyHeaderParser(text).Parse();
    // Only what WriteCountsNpy writes, but in either order of the cells.
    if (*header.descr != "<u8" || *header.shape != std::vector<std::uint64_t>{kMapSide, kMapSide})
        Damaged("not a 256 x 256 array of little-endian uint64");
    std::vector<std::uint8_t> cells(std::size_t(kMapSide) * kMapSide * kCellBytes);
    ReadExactly(source, cells.data(), cells.size());
    std::uint8_t after = 0;
    if (source.Read({&after, 1}) != 0)
        Damaged("bytes after the array");
    // C order holds [y][x] row by row; Fortran order [y][x] column by column.
    const bool fortran = *header.fortranOrder;
    for (int outer = 0; outer < kMapSide; ++outer) {
        for (int inner = 0; inner < kMapSide; ++inner) {
            const std::uint8_t* cell = &cells[(std::size_t(outer) * kMapSide + std::size_t(inner)) * kCellBytes];
            std::uint64_t n = 0;
            for (std::size_t b = 0; b < kCellBytes; ++b)
                n |= std::uint64_t{cell[b]} << (8 * b);
            if (n != 0)
                fortran ? counts.AddCell(outer, inner, n) : counts.AddCell(inner, outer, n);
        }
    }
}

}  // namespace

CountsFileKind CountsFileKindOf(std::span<const std::uint8_t> firstBytes)
{
    if (firstBytes.size() >= kNpyMagicSize && std::memcmp(firstBytes.data(), kNpyMagic, kNpyMagicSize) == 0)
        return CountsFileKind::Npy;
    const std::string_view text(reinterpret_cast<const char*>(firstBytes.data()), firstBytes.size());
    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos && CsvHeader(text.substr(0, end)))
        return CountsFileKind::Csv;
    return CountsFileKind::None;
}

void WriteCountsNpy(const TExactCounts& counts, std::ostream& out)
{
    std::string header = "{'descr': '<u8', 'fortran_order': False, 'shape': (256, 256), }";
    // The magic, version and length take 10 bytes; the whole header ends in a
    // newline on a 64-byte boundary, as the format asks.
    const std::size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
    header.append(total - 10 - header.size() - 1, ' ');
    header += '\n';
    out.write(kNpyMagic, kNpyMagicSize);
    out.put(1);
    out.put(0);
    out.put(static_cast<char>(header.size() & 0xFF));
    out.put(static_cast<char>(header.size() >> 8));
    out << header;
    char row[kMapSide * kCellBytes];
    for (int y = 0; y < kMapSide; ++y) {
        for (int x = 0; x < kMapSide; ++x) {
            const std::uint64_t n = counts.At(x, y);
            for (std::size_t b = 0; b < kCellBytes; ++b)
                row[std::size_t(x) * kCellBytes + b] = static_cast<char>(n >> (8 * b));
        }
        out.write(row, sizeof row);
    }
}

void AddCountsFile(ByteSource& source, TExactCounts& counts)
{
    switch (CountsFileKindOf(source.Peek(kCountsSignatureBytes))) {
    case CountsFileKind::Csv:
        return AddCsv(source, counts);
    case CountsFileKind::Npy:
        return AddNpy(source, counts);
    case CountsFileKind::None:
        break;
    }
    Damaged("neither counts CSV nor a NumPy array");
}
