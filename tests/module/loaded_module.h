// A built module loaded the way a host loads it, with its exported symbols looked up by name.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tavrin::test
{

class LoadedModule
{
public:
    explicit LoadedModule(const char* path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path);
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    }

    ~LoadedModule()
    {
        if (handle == nullptr)
            return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return handle != nullptr; }

    // The exported function of that name, or null.
    template <typename Function>
    Function find(const char* name) const
    {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
#else
        return reinterpret_cast<Function>(dlsym(handle, name));
#endif
    }

    // Looks the function up into `out`, noting its name in `missing` when the module lacks it.
    template <typename Function>
    void find(Function& out, const char* name, std::vector<std::string>& missing) const
    {
        out = find<Function>(name);
        if (out == nullptr)
            missing.push_back(name);
    }

private:
    void* handle = nullptr;
};

} // namespace tavrin::test
