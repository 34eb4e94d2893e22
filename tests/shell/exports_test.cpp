// What the plug-in's shared object shows to the host.

#include "ShellHarness.h"
#include "ToolRun.h"

#include <cstdio>
#include <sstream>

using namespace shelltest;

TEST(Exports, PluginMainIsTheOnlyDefinedDynamicSymbol) {
    const std::string library = kVumoBundle + "/Contents/Linux/OrvexVumosLoader.so";
    const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
    // The command ends in 2>&1, so when nm is absent or fails, its own message lands in out and is
    // printed by the status check.
    const tooltest::ToolResult nm = tooltest::runShell(command);
    const std::string& output = nm.out;
    ASSERT_EQ(nm.status, 0) << output;

    std::istringstream lines(output);
    std::vector<std::string> names;
    std::string address, type, name;
    // A line such as "0000000000001139 T PluginMain" reads as three words. The address is dropped
    // because it moves with each build.
    while (lines >> address >> type >> name)
        names.push_back(type + " " + name);
    EXPECT_EQ(names, std::vector<std::string>{"T PluginMain"}) << output;
}

TEST(Exports, BundleCarriesBothStringLists) {
    for (const char* list : {"16050", "16600"}) {
        FILE* file =
            std::fopen((kVumoBundle + "/Contents/Resources/" + list + ".txt").c_str(), "r");
        EXPECT_NE(file, nullptr) << list;
        if (file)
            std::fclose(file);
    }
}
