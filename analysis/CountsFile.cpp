#include "CountsFile.h"

#include "Plane.h"
#include "MapSide.h"

#include "core/Exception.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// CSV would cost a system call for each of its million bytes. The piece has
// room on either side, so a line's bytes can be loaded sixteen at a time.
class LineReader {
public:
    static constexpr std::size_t kSlack = 32;

    explicit LineReader(ByteSource& source) : source_(source) {}

    // The bytes from here on: at least a whole line's worth, unless the
    // source ends first; empty at its end. kSlack bytes either side of what
    // is held may be read, whatever they hold.
    std::string_view Ahead()
    {
        if (held_ - start_ <= kCountsLongestLine && !ended_) {
            // What is left moves to the front, and more comes after it.
            std::memmove(Piece(), Piece() + start_, held_ - start_);
            held_ -= start_;
            start_ = 0;
            const std::size_t room = kPiece - held_;
            const std::size_t got = source_.Read({Piece() + held_, room});
            ended_ = got < room;
            held_ += got;
        }
        return {reinterpret_cast<const char*>(Piece() + start_), held_ - start_};
    }

    void Skip(std::size_t bytes) { start_ += bytes; }

    // The line that `ahead` (from Ahead, or the part of it after whole
    // lines) starts with, without its end.
    static std::string_view LineOf(std::string_view ahead)
    {
        const std::size_t end = ahead.substr(0, kCountsLongestLine + 1).find('\n');
        if (end == std::string_view::npos) {
            if (ahead.size() > kCountsLongestLine)
                Damaged("a line longer than any counts line");
            Damaged("its last line has no end");
        }
        return ahead.substr(0, end);
    }

private:
    static constexpr std::size_t kPiece = 65536;

    std::uint8_t* Piece() { return bytes_ + kSlack; }

    ByteSource& source_;
    std::uint8_t bytes_[kSlack + kPiece + kSlack] = {};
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

// "x,y,count": x and y below 256, the count within 64 bits, digits only.
bool CountsLine(std::string_view line, unsigned& column, unsigned& row, std::uint64_t& n)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    // Digits up to a comma; past 255 the value stops growing, to be refused.
    const auto coordinate = [&](unsigned& value) {
        const char* const start = p;
        value = 0;
        for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p)
            value = std::min(value * 10 + static_cast<unsigned>(*p - '0'), 1000u);
        return p != start && p != end && *p++ == ',' && value < kMapSide;
    };
    if (!coordinate(column) || !coordinate(row) || p == end)
        return false;
    n = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (digit >= 10 || __builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, digit, &n))
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// CountsLine for the lines --counts writes, with counts of up to 16 digits,
// sixteen bytes at a time: a full CSV has 65,536 lines of every length, and
// a branch on each digit costs more than all the rest of the reading. `line`
// has `size` bytes ahead and may be read 32 bytes on and 16 back. Returns the
// bytes of the line and its end, or 0 for a line it leaves to CountsLine.
std::size_t FastCountsLine(const char* line, std::size_t size, unsigned& column, unsigned& row, std::uint64_t& n)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16));
    const __m128i newline = _mm_set1_epi8('\n');
    const std::size_t end = static_cast<std::size_t>(
        std::countr_zero(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, newline))) |
                         static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(second, newline))) << 16));
    // Two commas after 1 to 3 digits each, so both within the first eight bytes, then 1 to 16 digits.
    const std::uint32_t commas = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, _mm_set1_epi8(','))));
    const std::size_t x = static_cast<std::size_t>(std::countr_zero(commas));
    const std::size_t y = static_cast<std::size_t>(std::countr_zero(commas & (commas - 1))) - x - 1;
    const std::size_t countDigits = end - x - y - 2;
    if ((end >= size) | (x - 1 > 2) | (y - 1 > 2) | (countDigits - 1 > 15))
        return 0;
    // x's digits to the top of the low half of a word, y's to the top of its high half.
    const std::uint64_t head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(first)) ^ 0x3030303030303030ull;
    const std::uint64_t xy = ((head << (8 * (4 - x))) & 0xFFFFFFFFull) | (head >> (8 * (x + 1)) << (8 * (8 - y)));
    // Pairs (10 a + b), then fours (100 ab + cd): x in the low half, y in the high one.
    std::uint64_t values = ((xy * (10 << 8 | 1)) >> 8) & 0x00FF00FF00FF00FFull;
    values = ((values * (100 << 16 | 1)) >> 16) & 0x0000FFFF0000FFFFull;
    column = static_cast<unsigned>(values & 0xFFFF);
    row = static_cast<unsigned>(values >> 32);
    // The count's digits at the top of sixteen bytes, the bytes before them 0;
    // then pairs, fours and eights, in 16- and 32-bit lanes.
    static constexpr auto kTop = [] {
        std::array<std::array<std::uint8_t, 16>, 17> top{};
        for (std::size_t count = 0; count <= 16; ++count)
            for (std::size_t i = 16 - count; i < 16; ++i)
                top[count][i] = 0xFF;
        return top;
    }();
    const __m128i count = _mm_and_si128(
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + end - 16)), _mm_set1_epi8('0')),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTop[countDigits].data())));
    // Digits only: no byte of xy above 9 (nor with its high bit set), none of the count's either.
    const bool digits = (((xy + 0x7676767676767676ull) | xy) & 0x8080808080808080ull) == 0 &&
                        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(count, _mm_set1_epi8(9)), count)) == 0xFFFF;
    if (!digits || (column | row) >= kMapSide)
        return 0;
    const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(count, _mm_setzero_si128()), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(count, _mm_setzero_si128()), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    n = static_cast<std::uint64_t>(_mm_cvtsi128_si32(eights)) * 100000000 +
        static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return end + 1;
}
#else
std::size_t FastCountsLine(const char*, std::size_t, unsigned&, unsigned&, std::uint64_t&)
{
    return 0;  // CountsLine reads every line
}
#endif

void AddCsv(ByteSource& source, TExactCounts& counts)
{
    LineReader lines(source);
    const std::string_view header = LineReader::LineOf(lines.Ahead());
    const auto planes = CsvHeader(header);
    if (!planes)
        Damaged("its header is not x,y,count");
    if (!planes->Same(counts.Planes()))
        throw ENotSupported("counts of " + PlanesLabel(*planes) + " cannot be added to a map of " + PlanesLabel(counts.Planes()));
    lines.Skip(header.size() + 1);
    // A cell named twice: a file joined to itself, or edited by hand; which count was meant is not known.
    std::vector<std::uint8_t> named(std::size_t(kMapSide) * kMapSide);
    std::uint64_t number = 1;
    for (std::string_view ahead = lines.Ahead(); !ahead.empty(); ahead = lines.Ahead()) {
        // Line after line while a whole line's worth lies ahead of each (or the source has ended).
        std::size_t done = 0;
        do {
            ++number;
            unsigned column = 0, row = 0;
            std::uint64_t n = 0;
            std::size_t bytes = FastCountsLine(ahead.data() + done, ahead.size() - done, column, row, n);
            if (bytes == 0) {
                const std::string_view line = LineReader::LineOf(ahead.substr(done));
                if (!CountsLine(line, column, row, n))
                    Damaged("line " + std::to_string(number) + " is not x,y,count with x and y below 256");
                bytes = line.size() + 1;
            }
            done += bytes;
            const std::size_t cell = MapCell(column, row);
            if (named[cell] != 0)
                Damaged("line " + std::to_string(number) + " names the cell " + std::to_string(column) + "," +
                        std::to_string(row) + " again");
            named[cell] = 1;
            counts.AddCell(static_cast<int>(column), static_cast<int>(row), n);
        } while (ahead.size() - done > kCountsLongestLine);
        lines.Skip(done);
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
    return CountsCsvPlanes(firstBytes) ? CountsFileKind::Csv : CountsFileKind::None;
}

std::optional<MapPlanes> CountsCsvPlanes(std::span<const std::uint8_t> firstBytes)
{
    const std::string_view text(reinterpret_cast<const char*>(firstBytes.data()), firstBytes.size());
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    return CsvHeader(text.substr(0, end));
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
