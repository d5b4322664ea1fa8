/*
 * Sends pointer and key input to an X display through XTest, reads its pixels back and looks up
 * windows by position. open() hands out the connection as a plain pointer, which the caller passes
 * to the other functions and finally to close(). Input requests may wait in Xlib's buffer, so
 * flush() follows them when their effect is needed. Where there is no X server, stubs take over
 * and open() returns null.
 */
#include "XScreen.h"

#if defined(__linux__)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tavrin::testhost::xscreen
{
namespace
{
Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// Returning at all is what matters: Xlib's default handler would end the process. The return value
// is not used.
int ignore(Display*, XErrorEvent*)
{
    return 0;
}

// The position of the mask's lowest set bit: 0xff00 gives 8. A zero mask gives 0; without that
// test the loop would never end.
int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

void* open()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTest no input can be sent, so the connection is closed here and the caller gets
    // null, with nothing to free.
    if (! XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

void close(void* display)
{
    if (display != nullptr)
        XCloseDisplay(dpy(display));
}

void ignoreErrors()
{
    // The handler belongs to the whole process, so this covers its other X connections too.
    XSetErrorHandler(ignore);
}

void movePointer(void* display, int x, int y)
{
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(dpy(display), -1, x, y, CurrentTime);
}

void button(void* display, int b, bool down)
{
    XTestFakeButtonEvent(dpy(display), static_cast<unsigned>(b), down ? True : False, CurrentTime);
}

bool key(void* display, const char* keyName, bool down)
{
    const KeySym sym = XStringToKeysym(keyName);
    if (sym == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode(dpy(display), sym);
    // A known key name may still have no key on the current keyboard mapping; nothing is sent
    // then.
    if (code == 0)
        return false;
    XTestFakeKeyEvent(dpy(display), code, down ? True : False, CurrentTime);
    return true;
}

void flush(void* display)
{
    // Waits until the server has handled the requests; False keeps events that have arrived in the
    // queue.
    XSync(dpy(display), False);
}

std::vector<uint32_t> capture(void* display, int x, int y, int w, int h)
{
    std::vector<uint32_t> pixels;
    if (w <= 0 || h <= 0)
        return pixels;
    Display* d = dpy(display);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    // The masks depend on the display's visual, so the channel positions are worked out per image.
    const int rs = maskShift(image->red_mask), gs = maskShift(image->green_mask), bs = maskShift(image->blue_mask);
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
        {
            const unsigned long p = XGetPixel(image, col, row);
            const uint32_t r = static_cast<uint32_t>((p & image->red_mask) >> rs) & 0xffu;
            const uint32_t g = static_cast<uint32_t>((p & image->green_mask) >> gs) & 0xffu;
            const uint32_t b = static_cast<uint32_t>((p & image->blue_mask) >> bs) & 0xffu;
            // Alpha is forced to opaque. Red 0x12, green 0x34 and blue 0x56 become 0xff123456.
            pixels[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)]
                = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    XDestroyImage(image);
    return pixels;
}

Box deepestWindowAt(void* display, int x, int y)
{
    Display* d = dpy(display);
    Window root = DefaultRootWindow(d);
    Window current = root, child = 0;
    int cx = 0, cy = 0;
    // Goes down one level per turn: child is the mapped child of current that holds the point, or
    // 0 when there is none.
    while (XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) && child != 0)
        current = child;
    Box box;
    // Still at the root means no window lies there; the empty box has zero width and height.
    if (current == root)
        return box;
    XWindowAttributes attributes {};
    if (! XGetWindowAttributes(d, current, &attributes))
        return box;
    int sx = 0, sy = 0;
    Window ignored = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to the root instead.
    XTranslateCoordinates(d, current, root, 0, 0, &sx, &sy, &ignored);
    box = { sx, sy, attributes.width, attributes.height };
    return box;
}
} // namespace tavrin::testhost::xscreen

#else

// No X server elsewhere: no connection, so sessions report that they could not open.
namespace tavrin::testhost::xscreen
{
void* open() { return nullptr; }
void close(void*) {}
void ignoreErrors() {}
void movePointer(void*, int, int) {}
void button(void*, int, bool) {}
bool key(void*, const char*, bool) { return false; }
void flush(void*) {}
std::vector<uint32_t> capture(void*, int, int, int, int) { return {}; }
Box deepestWindowAt(void*, int, int) { return {}; }
} // namespace tavrin::testhost::xscreen

#endif
