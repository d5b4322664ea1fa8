#pragma once

// Windows' vertical blank for programs run under Wine.
//
// The framework's windows on Windows collect their repaints and hand them to the window system
// when the monitor's vertical blank comes, which they wait for on a thread of their own through
// DXGI's IDXGIOutput::WaitForVBlank. Windows blocks there until the next blank; Wine's DXGI
// answers at once with E_NOTIMPL, so under Wine a window keeps its first picture for good and no
// display of an editor ever moves. This puts Windows' behaviour into the calling process.

namespace tavrin::wine
{

enum class VerticalBlank
{
    system,   // the system's own waits for the blank (as on Windows)
    provided, // the system's wait failed; every DXGI output now waits for the next 60 Hz blank
    missing   // no DXGI output to wait on, or its wait could not be replaced
};

// Call once, before windows are shown; the change lasts for the process.
VerticalBlank provideVerticalBlank();

} // namespace tavrin::wine
