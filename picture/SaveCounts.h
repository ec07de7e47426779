#pragma once

#include <string>

class TImage;
class TSaveDialog;
struct TMapCounts;

// The file types the counts dialog offers, CSV first.
extern const char* const kCountsFilter;

// The "Save counts..." command: with a map in view, asks for a file name and
// writes the exact counts behind it there, as chromaxis-map --counts writes
// them for the same planes: a NumPy array when the name ends in ".npy", CSV
// otherwise; a name with no extension takes the chosen file type's. The
// file is taken and written as Save writes a map, and fails the same way
// (EFCreateError, EWriteError), to the caller. Without a map in view it
// does nothing.
void SaveCounts(TSaveDialog& dialog, const TMapCounts& kept, const TImage& view);

// The name the counts go to for the name confirmed with the file type
// (counted from 1) chosen.
std::string CountsFileName(const std::string& confirmed, int filterIndex);
