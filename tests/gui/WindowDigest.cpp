// Prints a checksum of what an X window shows, so a script can wait for the
// window to change without a screenshot tool. Usage: WindowDigest WINDOW-ID
// (on $DISPLAY).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        std::fprintf(stderr, "the window is not shown\n");
        XCloseDisplay(display);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "cannot read the window\n");
        XCloseDisplay(display);
        return 1;
    }
    // FNV-1a over every pixel value.
    std::uint64_t digest = 14695981039346656037ull;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            digest ^= XGetPixel(image, x, y);
            digest *= 1099511628211ull;
        }
    std::printf("%016llx %dx%d\n", static_cast<unsigned long long>(digest), image->width, image->height);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
