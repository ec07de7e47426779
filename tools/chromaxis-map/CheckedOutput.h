#pragma once

#include <streambuf>
#include <vector>

// Standard output as a stream whose failures are kept: the reason of the
// first write that failed (a full disk, a closed descriptor) is what the
// tool reports at its end, since a lost line of --stats or --help is as much
// a failure as a lost map.
class TCheckedOutput final : public std::streambuf {
public:
    explicit TCheckedOutput(int fd);
    ~TCheckedOutput() override;
    TCheckedOutput(const TCheckedOutput&) = delete;
    TCheckedOutput& operator=(const TCheckedOutput&) = delete;

    // Writes what is buffered; the errno of the first failure, or 0.
    int Finish();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Drain();

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// Gives descriptors 0, 1 and 2 something when the tool was started without
// them, so no file it opens takes their place (and --stats never lands in a
// map); writes to a missing standard output still fail.
void KeepStandardDescriptors();
