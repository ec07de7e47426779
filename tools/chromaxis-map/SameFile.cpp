/*
 * Decides whether two paths lead to one file, even when they are spelled differently or the file
 * does not exist yet. IdentityOf turns a path into a device and inode plus a resolved place, and
 * SameFile and TFileSet compare those. An empty place matches nothing, not even another empty one.
 */
#include "SameFile.h"

#include "MapToolOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

std::string WorkingFolder()
{
    // With an error code, a working folder that cannot be read gives an empty string instead of an
    // exception.
    std::error_code ec;
    return fs::current_path(ec).string();
}

TFileIdentity IdentityOf(const std::string& path, const std::string& folder)
{
    TFileIdentity id;
    if (path == kStandardStream)
        return id;
    struct stat status {};
    // stat follows links, so a link has its target's identity.
    if (stat(path.c_str(), &status) == 0) {
        id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
    }
    const fs::path given(path);
    const fs::path absolute = (given.is_absolute() ? given : fs::path(folder) / given).lexically_normal();
    fs::path parent = absolute.parent_path();
    fs::path name = absolute.filename();
    // "/a/b/" has the parent "/a/b" and no file name; it becomes "b" in "/a".
    if (name.empty()) {  // "dir/" names the folder itself
        name = parent.filename();
        parent = parent.parent_path();
    }
    // The folder as the system finds it, links resolved; as written when it cannot be.
    if (const std::unique_ptr<char, decltype(&std::free)> real(realpath(parent.c_str(), nullptr), &std::free); real)
        parent = real.get();
    id.place = (parent / name).string();
    return id;
}

bool SameFile(const TFileIdentity& a, const TFileIdentity& b)
{
    if (a.place.empty() || b.place.empty())
        return false;
    // Hard links are one file although their places differ.
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    return a.place == b.place;
}

bool SameFile(const std::string& a, const std::string& b)
{
    const std::string folder = WorkingFolder();
    return SameFile(IdentityOf(a, folder), IdentityOf(b, folder));
}

void TFileSet::Add(const TFileIdentity& file)
{
    if (file.place.empty())
        return;
    if (file.exists)
        inodes_.insert({file.device, file.inode});
    // Kept for existing files too: a file looked up without an inode can match only by place.
    places_.insert(file.place);
}

bool TFileSet::Holds(const TFileIdentity& file) const
{
    if (file.place.empty())
        return false;
    if (file.exists)
        return inodes_.contains({file.device, file.inode});
    return places_.contains(file.place);
}
