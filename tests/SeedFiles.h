#pragma once

// The kept BMP fuzz seeds and the BMP Suite files, for tests that read each
// picture many times over. Seeds whose picture is far larger than any other
// (the gigapixel claim) are left to the reader's own table of seeds, where
// they are read once.

#include "TestPaths.h"

#include "core/ByteSource.h"
#include "bmp/ReadBmp.h"
#include "core/Exception.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> SeedBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline constexpr std::uint64_t kSmallSeedPixels = std::uint64_t{1} << 20;

inline std::vector<std::filesystem::path> SmallSeedFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TestDataDir()) / "fuzz-seeds")) {
        const std::vector<std::uint8_t> bytes = SeedBytes(entry.path());
        try {
            if (!bytes.empty() && ProbeBmp(MemorySource(bytes)).Pixels() > kSmallSeedPixels)
                continue;
        } catch (const Exception&) {
            // Refused from its headers: cheap to try at every length.
        }
        files.push_back(entry.path());
    }
    return files;
}

// BMP Suite's files where the folder is; none where it is not (the reader's
// golden test is the one that insists on it).
inline std::vector<std::filesystem::path> BmpSuiteFiles()
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path suite = std::filesystem::path(SharedDir()) / "bmpsuite-g";
    if (std::filesystem::is_directory(suite))
        for (const auto& entry : std::filesystem::directory_iterator(suite))
            if (entry.path().extension() == ".bmp")
                files.push_back(entry.path());
    return files;
}

// Calls check(bytes, name) for each file cut short at 1 byte and at every
// step(cut) bytes after that, then for the whole file.
template <typename Step, typename Check>
void ForEachCut(const std::vector<std::filesystem::path>& files, Step step, Check check)
{
    for (const std::filesystem::path& path : files) {
        const std::vector<std::uint8_t> file = SeedBytes(path);
        const std::string name = path.filename().string();
        for (std::size_t cut = 1; cut < file.size(); cut += step(cut))
            check(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                  name + " cut at " + std::to_string(cut));
        check(file, name);
    }
}
