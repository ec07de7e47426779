#pragma once

// The kept BMP fuzz seeds and the BMP Suite files, for tests that read each
// picture many times over. Seeds whose picture is far larger than any other
// (the gigapixel claim) are left to the reader's own table of seeds, where
// they are read once.

#include "bmp/BmpByteSource.h"
#include "bmp/BmpInfo.h"
#include "core/Exception.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline constexpr std::uint64_t kSmallSeedPixels = std::uint64_t{1} << 20;

inline std::vector<std::filesystem::path> SmallSeedFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CHROMAXIS_TEST_DATA_DIR) / "fuzz-seeds")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        try {
            if (!bytes.empty() && ProbeBmp(TMemorySource(bytes)).Pixels() > kSmallSeedPixels)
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
    const std::filesystem::path suite = std::filesystem::path(CHROMAXIS_SHARED_DIR) / "bmpsuite-g";
    if (std::filesystem::is_directory(suite))
        for (const auto& entry : std::filesystem::directory_iterator(suite))
            if (entry.path().extension() == ".bmp")
                files.push_back(entry.path());
    return files;
}
