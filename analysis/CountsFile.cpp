#include "CountsFile.h"

#include "Plane.h"
#include "MapSide.h"

#include "core/Exception.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

constexpr char kNpyMagic[] = "\x93NUMPY";
constexpr std::size_t kNpyMagicSize = 6;
constexpr std::size_t kCellBytes = 8;
// A counts CSV line is at most "255,255,18446744073709551615".
constexpr std::size_t kLongestLine = 64;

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

// Reads one line without its end; false at the end of the source.
bool ReadLine(ByteSource& source, std::string& line)
{
    line.clear();
    std::uint8_t c = 0;
    while (source.Read({&c, 1}) == 1) {
        if (c == '\n')
            return true;
        if (line.size() == kLongestLine)
            Damaged("a line longer than any counts line");
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty())
        Damaged("its last line has no end");
    return false;
}

template <typename T>
bool Number(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

void AddCsv(ByteSource& source, TExactCounts& counts)
{
    std::string line;
    ReadLine(source, line);
    const auto planes = CsvHeader(line);
    if (!planes)
        Damaged("its header is not x,y,count");
    if (!planes->Same(counts.Planes()))
        throw ENotSupported("counts of " + PlanesLabel(*planes) + " cannot be added to a map of " + PlanesLabel(counts.Planes()));
    for (std::uint64_t number = 2; ReadLine(source, line); ++number) {
        const std::string_view text(line);
        const std::size_t first = text.find(',');
        const std::size_t second = text.find(',', first + 1);
        unsigned column = 0, row = 0;
        std::uint64_t n = 0;
        if (first == std::string_view::npos || second == std::string_view::npos ||
            !Number(text.substr(0, first), column) || !Number(text.substr(first + 1, second - first - 1), row) ||
            !Number(text.substr(second + 1), n) || column >= kMapSide || row >= kMapSide)
            Damaged("line " + std::to_string(number) + " is not x,y,count with x and y below 256");
        counts.AddCell(static_cast<int>(column), static_cast<int>(row), n);
    }
}

void ReadExactly(ByteSource& source, std::uint8_t* out, std::size_t size)
{
    if (source.Read({out, size}) != size)
        Damaged("cut short");
}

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
    if (headerSize > 4096)
        Damaged("its NumPy header is too long");
    std::string header(headerSize, '\0');
    ReadExactly(source, reinterpret_cast<std::uint8_t*>(header.data()), headerSize);
    std::string compact;
    for (const char c : header)
        if (c != ' ' && c != '\n')
            compact += c;
    // What WriteCountsNpy writes, in whatever order the keys come.
    for (const char* wanted : {"'descr':'<u8'", "'fortran_order':False", "'shape':(256,256)"})
        if (compact.find(wanted) == std::string::npos)
            Damaged("not a 256 x 256 array of little-endian uint64 in C order");
    std::uint8_t row[kMapSide * kCellBytes];
    for (int y = 0; y < kMapSide; ++y) {
        ReadExactly(source, row, sizeof row);
        for (int x = 0; x < kMapSide; ++x) {
            std::uint64_t n = 0;
            for (std::size_t b = 0; b < kCellBytes; ++b)
                n |= std::uint64_t{row[std::size_t(x) * kCellBytes + b]} << (8 * b);
            if (n != 0)
                counts.AddCell(x, y, n);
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
