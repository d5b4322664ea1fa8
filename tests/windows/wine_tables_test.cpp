// The export and import tables of the Windows files, read with the cross binutils' objdump and
// printed: each module exports its VST3 entry points and every DSP function of the public header
// by name and nothing else, and every Windows file imports only libraries that a clean Windows
// machine has (the C++ runtime, libgcc and winpthreads are linked in).
#include "wine_fixture.h"

#include <map>
#include <regex>
#include <set>

using namespace tavrin::wine;

namespace
{

// What one objdump run yields for a file. The sets drop repeats and keep names sorted, so the
// tests can look a name up and print the lists in a stable order.
struct PeTables
{
    std::set<std::string> exports;
    std::set<std::string> importedLibraries;
    std::map<std::string, std::set<std::string>> importedFunctions; // by library
    // Counts import rows as they are read, so a name listed twice for one library counts twice
    // here but sits once in the set.
    int importedFunctionCount = 0;
};

// Walks the dump line by line with two flags that say which table the current line belongs to. A
// failed objdump is recorded as a test failure but does not stop the parse, so the tables may come
// back empty.
PeTables readTables(const juce::File& file)
{
    PeTables tables;
    const auto dump = run({ TAVRIN_OBJDUMP, "-p", file.getFullPathName() });
    EXPECT_EQ(dump.exitCode, 0) << "objdump failed on " << file.getFullPathName();
    bool inExports = false, inImports = false;
    std::string library;
    for (const auto& line : juce::StringArray::fromLines(dump.output))
    {
        const auto trimmed = line.trim();
        // The heading itself starts with a bracket, so without the continue it would be taken for
        // an entry and add a name such as "Table".
        if (line.contains("[Ordinal/Name Pointer] Table"))
        {
            inExports = true;
            continue;
        }
        if (inExports)
        {
            // "[   0] ExitDll"
            if (! trimmed.startsWith("["))
                inExports = false;
            else
                tables.exports.insert(trimmed.fromFirstOccurrenceOf("]", false, false).trim().toStdString());
        }
        // Tested before the import rows, so that a new heading switches library whatever the flag
        // says. Lower case makes KERNEL32.dll match the kernel32.dll of the list of system
        // libraries.
        if (trimmed.startsWith("DLL Name:"))
        {
            library = trimmed.fromFirstOccurrenceOf(":", false, false).trim().toLowerCase().toStdString();
            tables.importedLibraries.insert(library);
            inImports = true;
            continue;
        }
        if (inImports)
        {
            // "vma:  Hint/Ord Member-Name Bound-To", then "	<hint>  <ordinal>  <name>" lines.
            if (trimmed.isEmpty())
                inImports = false;
            else if (! trimmed.startsWith("vma"))
            {
                // The name is the last column. The line is not empty here, so there is at least
                // one field and the index is valid.
                const auto fields = juce::StringArray::fromTokens(trimmed, " \t", "");
                tables.importedFunctions[library].insert(fields[fields.size() - 1].toStdString());
                ++tables.importedFunctionCount;
            }
        }
    }
    return tables;
}

std::set<std::string> declaredDspFunctions()
{
    const auto source = juce::File(TAVRIN_DSP_HEADER).loadFileAsString().toStdString();
    // In "TAVRIN_DSP_API float* make(int n)" this captures make, the word right before the
    // bracket. The type part admits no brackets or semicolons, so a match cannot run on into the
    // next declaration.
    const std::regex declaration(R"(TAVRIN_DSP_API\s+[A-Za-z_][\w\s\*]*?\b([A-Za-z_]\w*)\s*\()");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    names.erase("TAVRIN_DSP_API");
    return names;
}

// Libraries of Windows itself (present on every Windows 7 or later machine).
const std::set<std::string> windowsSystemLibraries {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",    "dwmapi.dll",
    "dwrite.dll",   "dxgi.dll",     "gdi32.dll",    "imm32.dll",   "kernel32.dll", "msvcrt.dll",
    "ole32.dll",    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",  "setupapi.dll", "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "uxtheme.dll",  "version.dll", "winhttp.dll",  "wininet.dll",
    "winmm.dll",    "ws2_32.dll",   "wsock32.dll"
};

std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

class WindowsModuleTables : public ::testing::TestWithParam<Module>
{
};

} // namespace

TEST_P(WindowsModuleTables, ExportTheEntryPointsAndExactlyTheDeclaredDspFunctionsByName)
{
    const auto tables = readTables(GetParam().windowsBinary());
    const auto declared = declaredDspFunctions();
    // Guards the pattern itself: if it missed declarations, the comparison below would work from a
    // short list. Adding or removing a function in the header means changing this number too.
    ASSERT_EQ(declared.size(), 116u);

    std::cout << GetParam().name << ".vst3 exports " << tables.exports.size() << " names: " << joined(tables.exports)
              << "\n";

    auto expected = declared;
    expected.insert({ "GetPluginFactory", "InitDll", "ExitDll" });
    for (const auto& name : expected)
        EXPECT_TRUE(tables.exports.count(name)) << name << " is not exported";
    for (const auto& name : tables.exports)
        EXPECT_TRUE(expected.count(name)) << name << " is exported but not declared";
}

TEST_P(WindowsModuleTables, ImportOnlyWindowsSystemLibraries)
{
    // Not const, because the lookup by library at the end uses operator[]. If msvcrt.dll is absent
    // that inserts an empty set, and each function is then reported as missing.
    auto tables = readTables(GetParam().windowsBinary());
    std::cout << GetParam().name << ".vst3 imports " << tables.importedFunctionCount << " functions from "
              << tables.importedLibraries.size() << " libraries: " << joined(tables.importedLibraries) << "\n";
    // With an empty set the loop below would check nothing and pass, so an unreadable import table
    // has to stop the test here.
    ASSERT_FALSE(tables.importedLibraries.empty());
    EXPECT_TRUE(tables.importedLibraries.count("kernel32.dll"));
    for (const auto& library : tables.importedLibraries)
        EXPECT_TRUE(windowsSystemLibraries.count(library)) << library << " is not a library of Windows itself";

    // The hot maths functions come from the C runtime, not from MinGW's slower static library.
    for (const char* function : { "exp", "log", "pow", "expf", "logf", "powf", "log10" })
        EXPECT_TRUE(tables.importedFunctions["msvcrt.dll"].count(function)) << function << " is not taken from msvcrt.dll";
}

INSTANTIATE_TEST_SUITE_P(BothModules, WindowsModuleTables, ::testing::ValuesIn(modules), moduleTestName);

TEST(WindowsTestHostTables, TheTestHostImportsOnlyWindowsSystemLibraries)
{
    const auto tables = readTables(juce::File(TAVRIN_WINDOWS_HOST));
    std::cout << "tavrin-host.exe imports from " << joined(tables.importedLibraries) << "\n";
    ASSERT_FALSE(tables.importedLibraries.empty());
    for (const auto& library : tables.importedLibraries)
        EXPECT_TRUE(windowsSystemLibraries.count(library)) << library << " is not a library of Windows itself";
}
