/*
 * Reads the version resource of a Windows module file and writes class identifiers as GUID text.
 * readVersionBlock copies the whole resource into one buffer; the lookups return pointers into it,
 * so the values are copied into strings before the buffer goes. The fixed numbers and the text
 * values are looked up separately, and either may be missing while the other is filled. Off
 * Windows there is no block to read, but guidText works everywhere.
 */
#include "WindowsModuleInfo.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <vector>
#endif

namespace tavrin::testhost
{

#if JUCE_WINDOWS
namespace
{

juce::String fixedVersionText(DWORD high, DWORD low)
{
    return juce::String(HIWORD(high)) + "." + juce::String(LOWORD(high)) + "." + juce::String(HIWORD(low)) + "."
           + juce::String(LOWORD(low));
}

} // namespace

std::optional<VersionBlock> readVersionBlock(const juce::File& moduleFile)
{
    const auto path = moduleFile.getFullPathName();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.toWideCharPointer(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<char> data(size);
    if (! GetFileVersionInfoW(path.toWideCharPointer(), 0, size, data.data()))
        return std::nullopt;

    VersionBlock block;
    void* value = nullptr;
    UINT length = 0;
    // The path "\\" names the fixed part; the two version texts stay empty without it.
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO))
    {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        block.fixedFileVersion = fixedVersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        block.fixedProductVersion = fixedVersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }

    // The strings of the first language and code page the block lists.
    juce::String table = "040904b0";
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4)
    {
        const auto* pair = static_cast<const WORD*>(value);
        // Language first, then code page, four hex digits each: 0x0409 and 0x04B0 give "040904b0",
        // the same as the fallback.
        table = juce::String::toHexString(static_cast<int>(pair[0])).paddedLeft('0', 4)
                + juce::String::toHexString(static_cast<int>(pair[1])).paddedLeft('0', 4);
    }
    const auto text = [&](const char* name) {
        const auto key = "\\StringFileInfo\\" + table + "\\" + name;
        void* s = nullptr;
        UINT chars = 0;
        // A name the table lacks gives an empty string, not a failure of the whole block.
        if (VerQueryValueW(data.data(), key.toWideCharPointer(), &s, &chars) && chars > 0)
            return juce::String(static_cast<const wchar_t*>(s));
        return juce::String();
    };
    block.companyName = text("CompanyName");
    block.fileDescription = text("FileDescription");
    block.productName = text("ProductName");
    block.fileVersion = text("FileVersion");
    block.productVersion = text("ProductVersion");
    return block;
}
#else
std::optional<VersionBlock> readVersionBlock(const juce::File&)
{
    return std::nullopt;
}
#endif

juce::String guidText(const ClassId& b)
{
    // Prints bytes in the order given: stored 01 02 03 04 with indices 3, 2, 1, 0 reads
    // "04030201".
    const auto hex = [&b](std::initializer_list<int> indices) {
        juce::String s;
        for (int i : indices)
            s << juce::String::toHexString(static_cast<int>(b[static_cast<size_t>(i)])).paddedLeft('0', 2);
        return s.toUpperCase();
    };
    return "{" + hex({ 3, 2, 1, 0 }) + "-" + hex({ 5, 4 }) + "-" + hex({ 7, 6 }) + "-" + hex({ 8, 9 }) + "-"
           + hex({ 10, 11, 12, 13, 14, 15 }) + "}";
}

} // namespace tavrin::testhost
