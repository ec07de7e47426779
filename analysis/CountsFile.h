#pragma once

#include "ExactCounts.h"

#include "core/ByteSource.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

// Exact counts kept in a file so that maps of parts can be added up later:
// the CSV the batch tool's --counts writes (a header naming the planes,
// then "x,y,count" lines), or a NumPy array (.npy: little-endian uint64,
// 256 x 256, indexed [y][x]) that numpy.load reads. Both are told by content.
enum class CountsFileKind { None, Csv, Npy };

// The longest line a counts CSV holds, header included, without its end:
// "saturation,saturation,count" and "255,255,18446744073709551615" fit well.
inline constexpr std::size_t kCountsLongestLine = 64;
// Enough first bytes to tell a counts file: a CSV's whole first line.
inline constexpr std::size_t kCountsSignatureBytes = kCountsLongestLine + 1;
CountsFileKind CountsFileKindOf(std::span<const std::uint8_t> firstBytes);
// The planes a counts CSV's header names, from its first bytes; nothing for
// a NumPy array, which has no room for names, or for what is no counts CSV.
std::optional<MapPlanes> CountsCsvPlanes(std::span<const std::uint8_t> firstBytes);

void WriteCountsNpy(const TExactCounts& counts, std::ostream& out);

// Adds the file's counts to `counts`. A CSV whose header names other planes
// than counts.Planes() (or another matrix where one of them uses it) throws
// ENotSupported naming both; a file that is not whole or well formed (a CSV
// naming a cell twice, an array with bytes after it) throws EDamaged
// ("damaged counts file: ..."); counts that would pass 2^64 - 1 throw
// ECountsOverflow. After a throw `counts` holds part of the file.
void AddCountsFile(ByteSource& source, TExactCounts& counts);
