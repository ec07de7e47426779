// The baseline process: read() a whole file into a freshly allocated buffer
// and exit. Anything that reads a picture has to do at least this much.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    auto* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(st.st_size) + 1));
    if (buffer == nullptr)
        return 1;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(st.st_size)) {
        const ssize_t n = read(fd, buffer + done, static_cast<std::size_t>(st.st_size) - done);
        if (n <= 0)
            return 1;
        done += static_cast<std::size_t>(n);
    }
    unsigned sum = 0;  // touch the result so the read cannot be skipped
    for (std::size_t i = 0; i < done; i += 4096)
        sum += static_cast<unsigned char>(buffer[i]);
    std::free(buffer);
    close(fd);
    return sum == 0xFFFFFFFFu ? 3 : 0;
}
