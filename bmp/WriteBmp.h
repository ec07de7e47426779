#pragma once

#include "core/Exception.h"
#include "core/TBitmap.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// Writes the raster as a 24-bit BMP file: the 12-byte core header when the
// raster carries the core-header mark, the 40-byte info header otherwise,
// then the palette if the raster has one (not with the core header), then
// the rows in the order the raster holds them. An empty raster gives a file
// of length 0. A raster of another depth is written as its 24-bit form,
// which like every converted picture carries no palette.
//
// The file is opened write-only without cutting it, locked exclusively
// (advisory), and only then cut to length 0, so one that cannot be taken
// keeps its content. A FIFO is opened without waiting: one that no program
// reads cannot be created. Failures: EFCreateError "ファイル <path> を作成
// できません" when the file cannot be created or taken; EWriteError "ストリーム
// への書き込みエラー" when a write falls short, the reader of a pipe went away,
// or closing the file reports an error (the file keeps what was written);
// EOutOfResources when the picture cannot be laid out (the file stays at
// length 0). SIGPIPE never reaches the process from here.
void WriteBmpFile(const TBitmap& bitmap, const std::string& path);

// The bytes WriteBmpFile would write.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);

// The window shows only the message; the command-line tool also says why the
// system refused, so the two failures the system causes keep its errno.
class EBmpFCreateError : public EFCreateError {
public:
    EBmpFCreateError(std::string message, int systemError) : EFCreateError(std::move(message)), systemError_(systemError) {}
    int SystemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

class EBmpWriteError : public EWriteError {
public:
    EBmpWriteError(std::string message, int systemError) : EWriteError(std::move(message)), systemError_(systemError) {}
    int SystemError() const noexcept { return systemError_; }  // 0: the system took nothing, without a reason

private:
    int systemError_;
};

// What the headers of a 24-bit file say: a raster's size, row order and file facts.
struct TBmpFacts {
    int width = 0;
    int height = 0;
    bool topDown = false;
    bool core = false;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrImportant = 0;
    std::vector<TRGBQuad> palette;
};

// Everything WriteBmp writes before the rows of a 24-bit raster with these
// facts (not empty), and how the rows follow. EOutOfResources when the file
// would pass the format's 32-bit sizes.
struct TBmpHeaders {
    std::vector<std::uint8_t> fileHeader;
    std::vector<std::uint8_t> infoHeader;
    std::vector<std::uint8_t> colourTable;
    std::uint64_t pixelsAt = 0;  // where the rows start
    bool topDown = false;        // the rows go top first
};
TBmpHeaders BmpHeaders(const TBmpFacts& facts);

// The steps of WriteBmpFile, for a caller that picks the file itself (the
// command-line tool writes a temporary file and renames it).
//
// Opens and takes the file as WriteBmpFile does; the caller closes it.
int OpenBmpTarget(const std::string& path);
// Writes the picture to an open file; nothing for an empty raster.
void WriteBmp(const TBitmap& bitmap, int fd);
// Writes every byte of the parts, in order, as one gathered write continued
// after a short one. A write error, EPIPE included, throws EBmpWriteError.
void WriteAll(int fd, std::initializer_list<std::span<const std::uint8_t>> parts);
// Writes every byte of `bytes` at `offset` of a regular file, continued after
// a short write; failures as WriteAll.
void WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);
