// Windows, popup menus and shadows go on the desktop in these tests. Under a virtual display
// without a window manager the framework asks for properties whose atoms do not exist, and
// Xlib's default handler would end the process; a host installs a handler that ignores such
// errors, and so does this test program.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <dlfcn.h>

namespace
{
using ErrorHandler = int (*)(void*, void*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

int ignoreXError(void*, void*)
{
    return 0;
}

struct IgnoreXErrors : ::testing::Environment
{
    void SetUp() override
    {
        if (void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetErrorHandler>(::dlsym(x11, "XSetErrorHandler")))
                set(ignoreXError);
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new IgnoreXErrors);
} // namespace

#endif
