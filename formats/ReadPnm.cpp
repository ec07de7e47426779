#include "ReadPnm.h"

#include "core/Exception.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Real headers take well under a hundred bytes, a comment or two included;
// one that has not ended by here never will.
constexpr std::size_t kMostHeaderBytes = 4096;

// Rows are read this many bytes at a time (or one row, if longer), so a
// picture costs few reads however narrow it is.
constexpr std::uint64_t kReadPiece = std::uint64_t{1} << 16;

constexpr std::uint64_t kMostSide = std::numeric_limits<int>::max();
constexpr std::uint64_t kMostMaxval = 65535;

[[noreturn]] void Damaged(const std::string& reason)
{
    throw EDamaged("damaged PNM file: " + reason);
}

bool IsSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// A header word fit to quote in a message: short, printable.
std::string Quoted(std::string_view word)
{
    std::string shown;
    for (const char c : word.substr(0, 24))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    return "\"" + shown + (word.size() > 24 ? "...\"" : "\"");
}

struct PnmHeader {
    char kind = 0;  // '5', '6' or '7'
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
    std::uint64_t maxval = 0;
    std::string tupleType;
    std::size_t length = 0;  // bytes up to the first sample
};

// The header's bytes, from a window on the stream that holds all of it or
// kMostHeaderBytes; `whole` says the stream ended inside the window.
class HeaderText {
public:
    HeaderText(std::span<const std::uint8_t> window, bool whole) : window_(window), whole_(whole) {}

    std::uint8_t Raw()
    {
        if (at_ >= window_.size()) {
            if (whole_)
                Damaged("its header is cut short");
            Damaged("its header does not end within " + std::to_string(kMostHeaderBytes) + " bytes");
        }
        return window_[at_++];
    }

    // As Netpbm reads a PGM or PPM header: a comment, '#' through the next
    // line end, stands for that line end, even inside a number.
    std::uint8_t Next()
    {
        std::uint8_t c = Raw();
        if (c == '#')
            while (c != '\n' && c != '\r')
                c = Raw();
        return c;
    }

    std::size_t At() const noexcept { return at_; }

private:
    std::span<const std::uint8_t> window_;
    bool whole_;
    std::size_t at_ = 0;
};

// A decimal number at most `most`, its digits starting at c; c is left on
// the byte after them.
std::uint64_t Number(HeaderText& text, std::uint8_t& c, const char* name, std::uint64_t most)
{
    if (!IsDigit(c))
        Damaged(std::string("its ") + name + " is not a number");
    std::uint64_t value = 0;
    for (; IsDigit(c); c = text.Next()) {
        value = value * 10 + (c - '0');
        if (value > most)
            Damaged(std::string("its ") + name + " is more than " + std::to_string(most));
    }
    return value;
}

// P5 and P6: width, height and maximum value apart by whitespace, then one
// whitespace byte before the samples.
void ReadPlainHeader(HeaderText& text, PnmHeader& header)
{
    std::uint8_t c = text.Next();
    std::uint64_t* fields[] = {&header.width, &header.height, &header.maxval};
    const char* names[] = {"width", "height", "maximum value"};
    for (int i = 0; i < 3; ++i) {
        if (!IsSpace(c))
            Damaged(std::string("its ") + names[i] + " does not follow whitespace");
        while (IsSpace(c))
            c = text.Next();
        *fields[i] = Number(text, c, names[i], i < 2 ? kMostSide : kMostMaxval);
    }
    if (!IsSpace(c))
        Damaged("its maximum value is not followed by whitespace");
    header.depth = header.kind == '5' ? 1 : 3;
}

// The PAM fields that hold a number, in the order of PnmHeader's.
constexpr std::string_view kNumbers[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};

// P7: lines of a field name and its value, to the line ENDHDR.
void ReadPamHeader(HeaderText& text, PnmHeader& header)
{
    // The rest of the magic number's line says nothing.
    while (text.Raw() != '\n') {
    }
    bool seen[4] = {};
    for (;;) {
        std::string line;
        for (std::uint8_t c = text.Raw(); c != '\n'; c = text.Raw())
            line += static_cast<char>(c);
        std::string_view rest = line;
        const auto skipSpace = [&] {
            while (!rest.empty() && IsSpace(static_cast<std::uint8_t>(rest.front())))
                rest.remove_prefix(1);
            while (!rest.empty() && IsSpace(static_cast<std::uint8_t>(rest.back())))
                rest.remove_suffix(1);
        };
        skipSpace();
        if (rest.empty() || rest.front() == '#')
            continue;
        std::size_t end = 0;
        while (end < rest.size() && !IsSpace(static_cast<std::uint8_t>(rest[end])))
            ++end;
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end);
        skipSpace();
        if (name == "ENDHDR")
            break;
        if (name == "TUPLTYPE") {
            // Several lines make one tuple type, as Netpbm joins them.
            header.tupleType += (header.tupleType.empty() ? "" : " ") + std::string(rest);
            continue;
        }
        const auto* which = std::find(std::begin(kNumbers), std::end(kNumbers), name);
        if (which == std::end(kNumbers))
            Damaged("its header has an unknown field " + Quoted(name));
        const std::size_t i = static_cast<std::size_t>(which - std::begin(kNumbers));
        std::uint64_t value = 0;
        if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return IsDigit(static_cast<std::uint8_t>(c)); }))
            Damaged("its " + std::string(name) + " is not a number");
        const std::uint64_t most = i == 3 ? kMostMaxval : kMostSide;
        for (const char c : rest) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > most)
                Damaged("its " + std::string(name) + " is more than " + std::to_string(most));
        }
        std::uint64_t* fields[] = {&header.width, &header.height, &header.depth, &header.maxval};
        *fields[i] = value;
        seen[i] = true;
    }
    for (std::size_t i = 0; i < 4; ++i)
        if (!seen[i])
            Damaged("its header has no " + std::string(kNumbers[i]));
}


// The header at the source's front; its bytes are left there.
PnmHeader ParseHeader(ByteSource& source)
{
    const std::span<const std::uint8_t> window = source.Peek(kMostHeaderBytes);
    HeaderText text(window, window.size() < kMostHeaderBytes);
    PnmHeader header;
    if (text.Raw() != 'P')
        Damaged("it does not start with P5, P6 or P7");
    header.kind = static_cast<char>(text.Raw());
    if (header.kind == '7')
        ReadPamHeader(text, header);
    else if (header.kind == '5' || header.kind == '6')
        ReadPlainHeader(text, header);
    else
        Damaged("it does not start with P5, P6 or P7");
    header.length = text.At();
    if (header.width == 0 || header.height == 0)
        Damaged("its picture of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                " pixels has none");
    if (header.depth == 0)
        Damaged("its depth is 0");
    if (header.maxval == 0)
        Damaged("its maximum value is 0");
    return header;
}

// What a pixel's samples are.
struct Layout {
    unsigned depth;
    bool alpha;  // the last sample
    const char* colour;
};

Layout LayoutOf(const PnmHeader& header)
{
    static constexpr Layout kByDepth[] = {{1, false, "grey"}, {2, true, "grey+alpha"}, {3, false, "rgb"}, {4, true, "rgba"}};
    if (header.kind != '7')
        return kByDepth[header.depth - 1];
    if (header.tupleType.empty()) {
        if (header.depth > 4)
            throw ENotSupported("PAM pictures of depth " + std::to_string(header.depth) + " are not supported");
        return kByDepth[header.depth - 1];
    }
    static constexpr struct {
        std::string_view name;
        unsigned depth;
    } kTupleTypes[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"BLACKANDWHITE_ALPHA", 2},
                       {"GRAYSCALE_ALPHA", 2}, {"RGB", 3}, {"RGB_ALPHA", 4}};
    for (const auto& type : kTupleTypes) {
        if (header.tupleType != type.name)
            continue;
        if (header.depth != type.depth)
            throw ENotSupported("PAM pictures of tuple type " + header.tupleType + " and depth " +
                                std::to_string(header.depth) + " are not supported");
        return kByDepth[type.depth - 1];
    }
    throw ENotSupported("PAM pictures of tuple type " + Quoted(header.tupleType) + " are not supported");
}

// Turns stored rows into Blue, Green, Red pixels and alpha.
class PixelConverter {
public:
    PixelConverter(const Layout& layout, unsigned maxval) : layout_(layout), maxval_(maxval)
    {
        if (maxval == 255)
            return;
        // round(v * 255 / maxval), halves up, in integers; for 65535 this is
        // round(v / 257), as a 16-bit PNG sample becomes 8 bits.
        table_.resize(std::max(maxval, 255u) + 1);
        for (unsigned v = 0; v <= maxval; ++v)
            table_[v] = static_cast<std::uint8_t>((v * 510u + maxval) / (2u * maxval));
    }

    bool Wide() const noexcept { return maxval_ > 255; }

    // The row's samples made 8 bits, into the front of `raw`; false when one
    // is above the maximum.
    bool Narrow(std::uint8_t* raw, std::size_t samples) const
    {
        if (Wide()) {
            // An alpha that is not 0 stays above 0, as a 16-bit PNG's does.
            const std::size_t alphaAt = layout_.alpha ? layout_.depth - 1 : layout_.depth;
            for (std::size_t i = 0, channel = 0; i < samples; ++i) {
                const unsigned v = unsigned{raw[2 * i]} << 8 | raw[2 * i + 1];
                if (v > maxval_)
                    return false;
                raw[i] = channel == alphaAt && v != 0 ? std::max<std::uint8_t>(1, table_[v]) : table_[v];
                channel = channel + 1 == layout_.depth ? 0 : channel + 1;
            }
            return true;
        }
        if (maxval_ == 255)
            return true;
        unsigned most = 0;
        for (std::size_t i = 0; i < samples; ++i) {
            most = std::max<unsigned>(most, raw[i]);
            raw[i] = table_[raw[i]];
        }
        return most <= maxval_;
    }

    // 8-bit samples of `width` pixels to Blue, Green, Red, and their alpha
    // where `alpha` is not null.
    void Convert(const std::uint8_t* s, std::size_t width, std::uint8_t* bgr, std::uint8_t* alpha) const
    {
        const unsigned depth = layout_.depth;
        if (depth <= 2) {
            for (std::size_t x = 0; x < width; ++x)
                bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = s[depth * x];
        } else if (depth == 3) {
            for (std::size_t x = 0; x < width; ++x) {
                bgr[3 * x] = s[3 * x + 2];
                bgr[3 * x + 1] = s[3 * x + 1];
                bgr[3 * x + 2] = s[3 * x];
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                bgr[3 * x] = s[4 * x + 2];
                bgr[3 * x + 1] = s[4 * x + 1];
                bgr[3 * x + 2] = s[4 * x];
            }
        }
        if (alpha != nullptr)
            for (std::size_t x = 0; x < width; ++x)
                alpha[x] = s[depth * x + depth - 1];
    }

private:
    Layout layout_;
    unsigned maxval_;
    std::vector<std::uint8_t> table_;  // stored value -> 8 bits; empty for 255
};

}  // namespace

void ReadPnm(ByteSource& source, const PixelBudget& budget, RowSink& sink)
{
    const PnmHeader header = ParseHeader(source);
    const Layout layout = LayoutOf(header);
    PictureInfo info;
    info.format = PictureFormat::Pnm;
    info.width = static_cast<int>(header.width);  // both at most kMostSide
    info.height = static_cast<int>(header.height);
    info.bitDepth = header.maxval > 255 ? 16 : 8;
    info.colour = layout.colour;
    CheckBudget(info, budget);

    const std::uint64_t width = header.width;
    const std::uint64_t height = header.height;
    const std::uint64_t rowBytes = width * layout.depth * (header.maxval > 255 ? 2 : 1);  // below 2^34
    if (height > std::numeric_limits<std::uint64_t>::max() / rowBytes)
        Damaged("its pixel data would be more than 2^64 bytes");
    const std::uint64_t needed = height * rowBytes;
    // The header's bytes are taken only now, so a refusal above leaves the source as it was.
    std::vector<std::uint8_t> headerBytes(header.length);
    source.Read(headerBytes);
    // A file holds what it holds: one shorter than its rows is refused before any is read.
    if (source.Seekable()) {
        const std::uint64_t left = source.Size() - std::min(source.Size(), source.Consumed());
        if (left < needed)
            Damaged("pixel data cut short (" + std::to_string(left) + " of " + std::to_string(needed) + " bytes)");
    }

    sink.Begin(info);
    const bool alpha = sink.WantsAlpha() && layout.alpha;
    const std::uint64_t rowsAtOnce = std::clamp<std::uint64_t>(kReadPiece / rowBytes, 1, height);
    const TReservation held = ReserveFor(info, budget, rowsAtOnce * rowBytes + 3 * width + (alpha ? width : 0));
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> bgr;
    std::vector<std::uint8_t> alphaRow;
    TranslateBadAlloc([&] {
        raw.resize(static_cast<std::size_t>(rowsAtOnce * rowBytes));
        bgr.resize(static_cast<std::size_t>(3 * width));
        if (alpha)
            alphaRow.resize(static_cast<std::size_t>(width));
    });
    const PixelConverter converter(layout, static_cast<unsigned>(header.maxval));
    const std::size_t samples = static_cast<std::size_t>(width * layout.depth);
    for (std::uint64_t y = 0; y < height;) {
        const std::uint64_t rows = std::min(rowsAtOnce, height - y);
        const std::span<std::uint8_t> piece(raw.data(), static_cast<std::size_t>(rows * rowBytes));
        const std::size_t got = source.Read(piece);
        if (got < piece.size())
            Damaged("pixel data cut short (" + std::to_string(y * rowBytes + got) + " of " + std::to_string(needed) +
                    " bytes)");
        for (std::uint64_t i = 0; i < rows; ++i, ++y) {
            std::uint8_t* row = raw.data() + i * rowBytes;
            if (!converter.Narrow(row, samples))
                Damaged("row " + std::to_string(y + 1) + " holds a sample above the maximum value " +
                        std::to_string(header.maxval));
            converter.Convert(row, static_cast<std::size_t>(width), bgr.data(), alpha ? alphaRow.data() : nullptr);
            if (alpha)
                sink.RowWithAlpha(static_cast<int>(y), bgr, alphaRow);
            else
                sink.Row(static_cast<int>(y), bgr);
        }
    }
}
