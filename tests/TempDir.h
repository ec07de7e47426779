/*
 * Makes a uniquely named folder under the system's temporary folder and deletes it with its
 * contents when the object goes.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A folder of its own for each test, removed afterwards.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "chromaxis-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place.
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TTempDir()
    {
        std::error_code ignored;
        // A test may have taken away write permission, which would stop the removal.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    // A copy would delete the same folder twice.
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
