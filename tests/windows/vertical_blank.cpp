// The C form of the COM interfaces, so that the slot of WaitForVBlank in an output's method
// table is a named field.
#define CINTERFACE
#include "vertical_blank.h"

#include <windows.h>
#include <dxgi.h>

#include <algorithm>
#include <cmath>

namespace tavrin::wine
{
namespace
{

constexpr double blankPeriodSeconds = 1.0 / 60.0;

double secondsNow()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Blocks until the next 60 Hz blank, as Windows does for a 60 Hz monitor.
HRESULT STDMETHODCALLTYPE waitForNextBlank(IDXGIOutput*)
{
    const double now = secondsNow();
    const double next = (std::floor(now / blankPeriodSeconds) + 1.0) * blankPeriodSeconds;
    Sleep(static_cast<DWORD>(std::max(1.0, std::ceil((next - now) * 1000.0))));
    return S_OK;
}

template <typename Interface>
void release(Interface* object)
{
    if (object != nullptr)
        object->lpVtbl->Release(object);
}

} // namespace

VerticalBlank provideVerticalBlank()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory))))
        return VerticalBlank::missing;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    if (SUCCEEDED(factory->lpVtbl->EnumAdapters(factory, 0, &adapter)))
        adapter->lpVtbl->EnumOutputs(adapter, 0, &output);

    auto result = VerticalBlank::missing;
    if (output != nullptr)
    {
        result = VerticalBlank::system;
        if (FAILED(output->lpVtbl->WaitForVBlank(output)))
        {
            // One method table serves every output of the DXGI library, the framework's too.
            auto* slot = reinterpret_cast<void**>(&output->lpVtbl->WaitForVBlank);
            DWORD protection = 0;
            if (VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection))
            {
                *slot = reinterpret_cast<void*>(&waitForNextBlank);
                VirtualProtect(slot, sizeof(void*), protection, &protection);
                result = VerticalBlank::provided;
            }
            else
            {
                result = VerticalBlank::missing;
            }
        }
    }
    release(output);
    release(adapter);
    release(factory);
    return result;
}

} // namespace tavrin::wine
