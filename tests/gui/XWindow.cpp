// What the Xvfb tests do to the program's window that xdotool cannot:
//   XWindow close WINDOW-ID   asks it to close the way a window manager's
//                             close box does (a WM_DELETE_WINDOW message);
//   XWindow digest WINDOW-ID  prints a checksum of what it shows, so a test
//                             can wait for it to change without a screenshot
//                             tool.
// Both on $DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

bool Digest(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        std::fprintf(stderr, "the window is not shown\n");
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "cannot read the window\n");
        return false;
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
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool digest = argc == 3 && std::strcmp(argv[1], "digest") == 0;
    if (!close && !digest) {
        std::fprintf(stderr, "usage: %s close|digest WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const bool done = close ? Close(display, window) : Digest(display, window);
    XCloseDisplay(display);
    return done ? 0 : 1;
}
