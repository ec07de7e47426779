#pragma once

#include "core/ByteSource.h"
#include "core/HeldBytes.h"
#include "core/MemoryBudget.h"

#include <cstdint>
#include <string>

// The bytes of one TIFF file taken from a stream that cannot be read at an
// offset (standard input), up to the last byte its directories reference
// and not a byte beyond, so whatever follows stays in the stream. The
// header gives no size, so the directories are read as they come: the
// chain of pages with the directories they point to (sub-images, Exif, GPS),
// every tag's data stored apart from its entry, and every strip and tile by
// its offset and byte count; where pieces lack their byte counts, which
// libtiff then works out (from the file's size, for compressed data), the
// file is the whole stream. An offset back into what is held already costs
// nothing; one further on is read up to. Every byte held is reserved in
// `held` first (`what` names the holding in a refusal). A stream that ends
// before the extent gives what came, which is then read as a file of those
// bytes would be (libtiff passes by some references past a file's end); one
// that goes on past `most` bytes while its directories reach further is
// refused with EOverBudget(tooLarge). Directories that cannot be walked are
// EDamaged.
void ReadTiffExtent(ByteSource& stream, std::uint64_t most, const std::string& tooLarge, THeldBytes& bytes,
                    TReservation& held, const std::string& what);
