// The baseline process of writing a converted picture: the same number of
// bytes written to a temporary file 1 MiB at a time and renamed over the
// target, as the converter does, with nothing read or converted.
// Usage: WriteFileOfSize BYTES PATH
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::size_t left = std::strtoull(argv[1], nullptr, 10);
    const std::string target = argv[2];
    const std::string temporary = target + ".baseline";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    const std::vector<char> chunk(std::size_t{1} << 20, 'x');
    while (left > 0) {
        const ssize_t n = write(fd, chunk.data(), left < chunk.size() ? left : chunk.size());
        if (n <= 0)
            return 1;
        left -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0)
        return 1;
    return 0;
}
