#pragma once

// A small layer over Xlib and its XTest extension for the test host: real pointer and key
// input, reading the screen back, and finding the windows under a point. Kept free of the
// framework's headers (Xlib's macros collide with its names).

#include <cstdint>
#include <vector>

namespace tavrin::testhost::xscreen
{
// A connection to the display of $DISPLAY; nullptr when there is none or it lacks XTest.
void* open();
void close(void* display);

// Errors such as BadAtom (which a display without a window manager gives the framework's
// window code) are ignored instead of ending the process.
void ignoreErrors();

void movePointer(void* display, int x, int y);
void button(void* display, int button, bool down);
// keyName: an X key name ("Return", "a", "period", "Shift_L"). False when unknown.
bool key(void* display, const char* keyName, bool down);
void flush(void* display);

// The screen's pixels in (x, y, w, h) as 0xAARRGGBB, row by row; empty when unreadable.
std::vector<uint32_t> capture(void* display, int x, int y, int w, int h);

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
};

// The deepest mapped window under a screen point and its screen rectangle.
Box deepestWindowAt(void* display, int x, int y);
} // namespace tavrin::testhost::xscreen
