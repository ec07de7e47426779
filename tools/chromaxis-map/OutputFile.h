#pragma once

#include "MapToolError.h"

#include "core/TBitmap.h"

#include <sys/stat.h>

#include <string>

// One output of the tool, there whole or not at all. A regular file (or a
// new one) is written as a temporary file in the target's folder (one with
// no name where the file system makes them), flushed to the disk, and
// renamed over the target by Commit; one not committed is removed, also
// when a signal ends the tool. The new file keeps the owner, group and mode
// of the one it replaces. Where it could not keep them all (a file of
// another owner, one with more hard links) or where its folder takes no new
// file, the existing file is written in place, as an editor does, locked
// while it is written. A file the user may not write, a link to nothing,
// and another user's link in a shared folder are refused as cp refuses
// them. Standard output ("-"), devices and FIFOs are written
// directly: they cannot be renamed over. Failures throw EMapTool.
class TOutputFile {
public:
    explicit TOutputFile(const std::string& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // True when PATH would be written through a temporary file renamed over
    // it: a regular file, or none yet. False when it cannot be told.
    static bool Replaces(const std::string& path);

    int Descriptor() const { return fd_; }
    void Commit();

private:
    std::string path_;      // as the user gave it, for messages
    std::string target_;    // where the renamed file goes
    std::string temporary_; // empty when written directly
    int slot_ = -1;         // the signal handler's record of temporary_
    int fd_ = -1;
    bool ownsDescriptor_ = true;
    bool regular_ = false;  // a file on disk, flushed before it counts as written
    bool unnamed_ = false;  // a file with no name yet, named by Commit

    bool OpenTemporary(const struct stat& replaced, bool exists);
};

// The call that puts a file's data, or a folder's entries, on the disk:
// fsync, unless a test has put its own in its place to see when it is made.
// Returns the call it replaces.
using TSyncCall = int (*)(int fd);
TSyncCall SetSyncCall(TSyncCall sync) noexcept;

// The name of a file the user gave, as messages show it.
std::string ShownName(const std::string& path, bool output);

// Writes one output whole, or leaves none behind: `write` is given the
// descriptor. Its failures leave as they are, for the tool's formatter to
// say as the output's.
template <typename Write>
void WriteOutput(const std::string& path, Write&& write)
{
    TOutputFile file(path);
    write(file.Descriptor());
    file.Commit();
}

// A picture or map: PNG when the name ends in ".png" in any case, BMP otherwise.
bool NamesPng(const std::string& path);
void WritePicture(const std::string& path, const TBitmap& picture);
