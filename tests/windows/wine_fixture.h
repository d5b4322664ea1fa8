#pragma once

// What the Wine tests share: the two modules in their Windows and Linux builds, running the
// Windows test host under Wine and the Linux test host natively, and a fresh working folder per
// test.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <ostream>
#include <string>

namespace tavrin::wine
{

struct Module
{
    const char* name;         // "Tavrin", "Tavrin-cpu-0"
    const char* linuxBundle;  // the Linux build's bundle
    const char* testName;     // for parameterised test names

    juce::File windowsBundle() const
    {
        return juce::File(TAVRIN_WINDOWS_MODULES)
            .getChildFile(juce::String(name) + "_artefacts/Release/VST3/" + name + ".vst3");
    }
    juce::File windowsBinary() const
    {
        return windowsBundle().getChildFile("Contents/x86_64-win").getChildFile(juce::String(name) + ".vst3");
    }
};

inline const Module modules[] = { { "Tavrin", TAVRIN_MODULE_BUNDLE, "Tavrin" },
                                  { "Tavrin-cpu-0", TAVRIN_CPU0_MODULE_BUNDLE, "TavrinCpu0" } };

struct Run
{
    int exitCode = -1;
    juce::String output; // standard output, carriage returns removed
};

// Runs a program to its end and collects its standard output.
inline Run run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run result;
    if (! process.start(command, juce::ChildProcess::wantStdOut))
        return result;
    result.output = process.readAllProcessOutput().removeCharacters("\r");
    process.waitForProcessToFinish(-1);
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

// A path as the Windows programs see it under Wine (the Z: drive is the root of the file system).
inline juce::String windowsPath(const juce::File& file)
{
    return "Z:" + file.getFullPathName();
}

// The Windows test host under Wine, headless; file arguments given as juce::File are translated.
inline Run runWindowsHost(juce::StringArray arguments)
{
    arguments.insert(0, TAVRIN_WINDOWS_HOST);
    arguments.insert(0, TAVRIN_WINE_RUN);
    return run(arguments);
}

inline Run runLinuxHost(juce::StringArray arguments)
{
    arguments.insert(0, TAVRIN_LINUX_HOST);
    return run(arguments);
}

// An empty folder of the current test's own.
inline juce::File workFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = juce::String(info->test_suite_name()) + "." + info->name();
    name = name.replaceCharacters("/", "_");
    auto folder = juce::File(TAVRIN_WORK_DIR).getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// The lines of a text that do not start with any of the given prefixes.
inline juce::String withoutLines(const juce::String& text, const juce::StringArray& prefixes)
{
    juce::StringArray kept;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        bool drop = false;
        for (const auto& p : prefixes)
            drop = drop || line.startsWith(p);
        if (! drop)
            kept.add(line);
    }
    return kept.joinIntoString("\n");
}

// Parameters print as their names, so that test names stay the same from build to build.
inline void PrintTo(const Module& m, std::ostream* os)
{
    *os << m.name;
}

inline std::string moduleTestName(const ::testing::TestParamInfo<Module>& info)
{
    return info.param.testName;
}

} // namespace tavrin::wine
