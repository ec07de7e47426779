#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>
#include <vector>

// What makes two paths one file, worked out once per path: its device and
// inode when it exists, and its real folder (symbolic links resolved) with
// its name, which also catches a file not made yet reached through a linked
// folder. Standard input and output ("-") are no file.
struct TFileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string place;  // real folder + "/" + name; empty for "-"
};

// `folder` is the working folder, asked for once by the caller.
TFileIdentity IdentityOf(const std::string& path, const std::string& folder);
std::string WorkingFolder();

bool SameFile(const TFileIdentity& a, const TFileIdentity& b);
bool SameFile(const std::string& a, const std::string& b);

// Many files, asked whether one of them is a given file in constant time.
class TFileSet {
public:
    void Add(const TFileIdentity& file);
    bool Holds(const TFileIdentity& file) const;

private:
    struct InodeHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& id) const noexcept
        {
            return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.first) * 1000003u ^ id.second);
        }
    };
    struct PairEqual {
        bool operator()(const std::pair<dev_t, ino_t>& a, const std::pair<dev_t, ino_t>& b) const noexcept { return a == b; }
    };
    std::unordered_set<std::pair<dev_t, ino_t>, InodeHash, PairEqual> inodes_;
    std::unordered_set<std::string> places_;
};
