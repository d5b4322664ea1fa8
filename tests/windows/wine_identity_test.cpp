// What a Windows host sees of each Windows module before any audio runs: the Windows test host
// under Wine prints the same factory, classes, buses, 39 host parameters, 12 programs and
// latency as the Linux test host prints for the Linux module, and Windows reads the module
// file's version block and the classes' COM identifiers.
#include "wine_fixture.h"

using namespace tavrin::wine;

namespace
{

struct IdentityCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and use only
    // letters, digits and underscores.
    const char* name;
    Module module;
    // Option and value pairs appended to both hosts' command lines; an empty list runs the module
    // at its defaults.
    std::vector<const char*> settings;
    int latency; // samples at 48 kHz
};

// The two modules differ at low latency: Tavrin given --quality 1 alone still reports 243 samples
// and falls to 13 with --hq-export 0 as well, while Tavrin-cpu-0 reports 13 from --quality 1
// alone.
std::vector<IdentityCase> identityCases()
{
    return {
        { "Tavrin_default", modules[0], {}, 243 },
        { "Tavrin_low_latency_with_export_in_high_quality", modules[0], { "--quality", "1" }, 243 },
        { "Tavrin_low_latency", modules[0], { "--quality", "1", "--hq-export", "0" }, 13 },
        { "Tavrin_high_quality", modules[0], { "--quality", "2" }, 243 },
        { "TavrinCpu0_default", modules[1], {}, 243 },
        { "TavrinCpu0_low_latency", modules[1], { "--quality", "1" }, 13 },
    };
}

// GoogleTest finds this by argument type, so it has to stay in the namespace of IdentityCase;
// without it the struct would print as raw bytes, pointers included.
void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowsIdentity : public ::testing::TestWithParam<IdentityCase>
{
};

// Counts the lines between the table's header and the Programs line whose first word is all
// digits. Stopping at Programs matters because a program line such as "11  12 Dry Detail" starts
// with a number too: 39 parameters and 12 programs would give 51. Without the header the result is
// 0.
int countParameterRows(const juce::String& info)
{
    int rows = 0;
    bool inTable = false;
    for (const auto& line : juce::StringArray::fromLines(info))
    {
        if (line.startsWith("    #  ID"))
            inTable = true;
        else if (inTable && line.startsWith("Programs"))
            break;
        else if (inTable && line.trim().upToFirstOccurrenceOf(" ", false, false).containsOnly("0123456789"))
            ++rows;
    }
    return rows;
}

} // namespace

TEST_P(WindowsIdentity, ShowsWhatTheLinuxModuleShows)
{
    const auto& c = GetParam();
    juce::StringArray settings;
    for (auto* s : c.settings)
        settings.add(s);

    juce::StringArray windowsCommand { "info", windowsPath(c.module.windowsBundle()) };
    windowsCommand.addArray(settings);
    const auto windows = runWindowsHost(windowsCommand);
    // A host that could not be started leaves the exit code at -1, so that case ends the test here
    // too.
    ASSERT_EQ(windows.exitCode, 0) << windows.output;

    juce::StringArray linuxCommand { "info", c.module.linuxBundle };
    linuxCommand.addArray(settings);
    const auto native = runLinuxHost(linuxCommand);
    ASSERT_EQ(native.exitCode, 0) << native.output;

    // Everything but where the bundle is and what only Windows reads (below).
    const juce::StringArray platformLines { "Bundle", "Version", "GUID" };
    // The prefixes match only at the start of a line, so the Plug-in line, which has its version
    // further in, is still compared.
    EXPECT_EQ(withoutLines(windows.output, platformLines), withoutLines(native.output, platformLines));

    const juce::String name = c.module.name;
    // Equal output could still be equally wrong, so the main facts are also checked against fixed
    // text.
    EXPECT_TRUE(windows.output.contains("Plug-in      \"" + name + "\" by \"Brannock Studio\", version 0.1.9, category \"Fx|EQ\""));
    EXPECT_TRUE(windows.output.contains("Input bus    \"Input\" Stereo (2 ch), enabled"));
    EXPECT_TRUE(windows.output.contains("Output bus   \"Output\" Stereo (2 ch), enabled"));
    EXPECT_TRUE(windows.output.contains("MIDI         input no, output no"));
    EXPECT_TRUE(windows.output.contains("Parameters   37 of the plug-in, 2 of the framework (bypass, program)"));
    EXPECT_EQ(countParameterRows(windows.output), 39);
    EXPECT_TRUE(windows.output.contains("Programs     12, current 0"));
    // Indices count from 0, so 11 is the last of the 12 programs.
    EXPECT_TRUE(windows.output.contains("   11  12 Dry Detail"));
    EXPECT_TRUE(windows.output.contains("Latency      " + juce::String(c.latency) + " samples at 48000 Hz, real time"))
        << windows.output.fromFirstOccurrenceOf("Latency", true, false).upToFirstOccurrenceOf("\n", false, false);
}

INSTANTIATE_TEST_SUITE_P(ModulesAndQualitySettings, WindowsIdentity, ::testing::ValuesIn(identityCases()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

struct VersionCase
{
    Module module;
    const char* company;
    const char* version;
    const char* pluginCode; // as hexadecimal text
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.module.name;
}

class WindowsFileIdentity : public ::testing::TestWithParam<VersionCase>
{
};

} // namespace

TEST_P(WindowsFileIdentity, CarriesItsVersionBlockAndComIdentifiers)
{
    const auto& c = GetParam();
    const auto windows = runWindowsHost({ "info", windowsPath(c.module.windowsBundle()) });
    ASSERT_EQ(windows.exitCode, 0) << windows.output;

    const juce::String name = c.module.name, version = c.version;
    const auto expectedVersion = "Version      company \"" + juce::String(c.company) + "\", description \"" + name
                                 + "\", product \"" + name + "\", file version \"" + version + "\" (" + version
                                 + ".0), product version \"" + version + "\" (" + version + ".0)";
    EXPECT_TRUE(windows.output.contains(expectedVersion))
        << "expected: " << expectedVersion << "\n"
        << windows.output.fromFirstOccurrenceOf("Version", true, false).upToFirstOccurrenceOf("\n", false, false);

    // The SDK's COM-compatible layout: the first word little-endian, the second as two
    // little-endian halves, the codes as characters.
    const juce::String code = c.pluginCode;
    // The two identifiers differ only in their second and third groups; pluginCode supplies the
    // last four digits, so 7A31 makes both end in 7A6E57717A31.
    EXPECT_TRUE(windows.output.contains("GUID 0       {ABCDEF01-9182-FAEB-5771-7A6E5771" + code + "}"));
    EXPECT_TRUE(windows.output.contains("GUID 1       {ABCDEF01-1234-ABCD-5771-7A6E5771" + code + "}"));
}

// The suffix comes from testName, since the hyphens in Tavrin-cpu-0 are not allowed in a test
// name.
INSTANTIATE_TEST_SUITE_P(BothModules, WindowsFileIdentity,
                         ::testing::Values(VersionCase { modules[0], "tavrin", "0.1.0", "7A31" },
                                           VersionCase { modules[1], "Brannock Studio", "0.1.7", "7A33" }),
                         [](const auto& info) { return std::string(info.param.module.testName); });
