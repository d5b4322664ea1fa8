// Each built module exports exactly its VST3 entry points and every function that the DSP
// library's public header marks TAVRIN_DSP_API; nothing else (no C++ symbol, no internal helper)
// is in its dynamic symbol table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

std::set<std::string> declaredFunctions()
{
    std::ifstream header(TAVRIN_DSP_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();

    // "TAVRIN_DSP_API <return type> name(" possibly spanning the return type over tokens.
    const std::regex declaration(R"(TAVRIN_DSP_API\s+[A-Za-z_][\w\s\*]*?\b([A-Za-z_]\w*)\s*\()");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    names.erase("TAVRIN_DSP_API"); // the macro's own definition lines
    return names;
}

std::set<std::string> exportedSymbols(const std::string& module)
{
    const std::string command = "nm -D --defined-only '" + module + "'";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    std::array<char, 4096> line {};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
    {
        std::istringstream fields(line.data());
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

class ModuleExports : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(ModuleExports, ExportsTheEntryPointsAndExactlyTheDeclaredDspFunctions)
{
    const auto declared = declaredFunctions();
    ASSERT_FALSE(declared.empty());

    auto expected = declared;
    expected.insert({ "GetPluginFactory", "ModuleEntry", "ModuleExit" });

    const auto exported = exportedSymbols(GetParam());
    ASSERT_FALSE(exported.empty()) << "could not read " << GetParam();

    for (const auto& name : expected)
        EXPECT_TRUE(exported.count(name)) << name << " is not exported";
    for (const auto& name : exported)
        EXPECT_TRUE(expected.count(name)) << name << " is exported but not declared";
}

INSTANTIATE_TEST_SUITE_P(BothModules, ModuleExports, ::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                         [](const auto& info) { return info.index == 0 ? std::string("Tavrin") : std::string("TavrinCpu0"); });
