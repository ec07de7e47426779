#pragma once

#include <string>

// One output of the tool, there whole or not at all. A regular file (or a
// new one) is written as a temporary file in the target's folder and renamed
// over the target by Commit; one not committed is removed, also when a
// signal ends the tool. Standard output ("-"), devices and FIFOs are written
// directly: they cannot be renamed over. Failures throw EMapTool.
class TOutputFile {
public:
    explicit TOutputFile(const std::string& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    int Descriptor() const { return fd_; }
    void Commit();

private:
    std::string path_;      // as the user gave it, for messages
    std::string target_;    // where the renamed file goes
    std::string temporary_; // empty when written directly
    int fd_ = -1;
    bool ownsDescriptor_ = true;
};

// The name of a file the user gave, as messages show it.
std::string ShownName(const std::string& path, bool output);
