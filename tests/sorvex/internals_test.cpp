/*
 * Checks how modules get into one shared tree of InternalsRecord nodes and how they are used from
 * there. Built-in modules are found by file name without any file on disk, while library files are
 * loaded, refused or reported as missing. A record's value is an integer that may hold a handle, a
 * text address or a function address, so the tests cast it back before use. The tree lives as long
 * as the process, so a test can meet records that an earlier one loaded. The last test reads the
 * symbol table of the built program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "modules/builtin_modules/builtin_modules.h"
#include "modules/cpu11_module/cpu11_module.h"
#include "modules/main_module/main_module.h"
#include "platform/os/module_library.h"
#include "sorvex/main_classes.h"
#include "support/test_config.h"

namespace {

// Runs a body with the current folder changed, and changes it back.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path())
    {
        // The working folder belongs to the whole process. previous_ is set in the initializer
        // list, so it is saved before this change.
        std::filesystem::current_path(folder);
    }
    // Also runs when an ASSERT returns early. In the tests the InFolder is declared after the
    // TestConfig, so the old folder is back before the config is destroyed.
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace

TEST(Internals, BuiltInModulesAreFoundWithoutTheFileSystem)
{
    InternalsRecord* root = InitBuiltInModules();
    // A repeated call hands back the same root, so tests may call it in any order.
    EXPECT_EQ(InitBuiltInModules(), root);
    TestConfig config;  // a folder with no module files
    InFolder away(config.GetFolder());
    InternalsRecord* main = LoadModuleFile(GetHostInfo(), "Main_module.zv");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, Main_module_Records().GetRoot());
    // A built-in module has no library of its own and keeps handle 0, whereas a loaded file stores
    // one that GetProcAddress accepts.
    EXPECT_EQ(main->Find("ModuleHandle")->value, 0u);
    for (const char* name : {"DSK_module.zv", "Port_module.zv", "Terminal_module.zv", "CPU11_module.zv"})
        EXPECT_NE(LoadModuleFile(GetHostInfo(), name), nullptr) << name;
}

TEST(Internals, TreeListsTheComponentsAndTheModulesInOrder)
{
    InternalsRecord* root = InitBuiltInModules();
    InternalsList* children = root->GetChildList();
    ASSERT_NE(children, nullptr);
    const std::vector<std::string> expected = {"SorvexInternals",    "DSK_module.zv",   "Port_module.zv",
                                               "Terminal_module.zv", "CPU11_module.zv", "Main_module.zv"};
    // A module file that an earlier test of the process loaded is listed among them.
    std::vector<std::string> listed;
    // The filter keeps the order of the tree, so a wrong order fails the comparison, and so does a
    // module listed twice.
    for (InternalsRecord* child : *children)
        if (std::find(expected.begin(), expected.end(), child->name) != expected.end())
            listed.push_back(child->name);
    EXPECT_EQ(listed, expected);
    InternalsRecord* sorvex = root->Find("SorvexInternals");
    ASSERT_NE(sorvex, nullptr);
    InternalsRecord* build = sorvex->Find("main_classes#build");
    ASSERT_NE(build, nullptr);
    EXPECT_STREQ(build->description, "main_classes Component Build");
    // The value is the address of a text. Only its length of 20 characters is compared, so the
    // text may change with each build.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(build->value)).size(),
              std::string("Dec 19 2026 02:00:00").size());
    EXPECT_NE(sorvex->Find("LogSpeedTester#build"), nullptr);
    InternalsRecord* main = root->Find("Main_module.zv");
    for (const char* fixed : {"ModuleUID", "ModuleHandle", "SetModuleLanguage", "CreateObject", "ByteStream"})
        EXPECT_NE(main->Find(fixed), nullptr) << fixed;
    EXPECT_NE(main->Find("ByteStream")->Find("ObjectConstructor"), nullptr);
}

TEST(Internals, CreateObjectAnswersNoneForNamesThatAreNotTypes)
{
    TestConfig config;
    // The first two names do exist as records of the module, so finding a record by name is not
    // enough to create an object.
    for (const char* name : {"ModuleUID", "CreateObject", "NoSuchType"})
        EXPECT_EQ(Main_module_CreateObject(&config, name, "X"), nullptr) << name;
    // ByteStream is a type of the main module, and another module does not create it.
    EXPECT_EQ(CPU11_module_CreateObject(&config, "ByteStream", "X"), nullptr);
    ObjectClass* channel = Main_module_CreateObject(&config, "ByteStream", "Chan");
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->GetClassName(), "ByteStream");
    EXPECT_STREQ(channel->GetCategory(), "stream");
    EXPECT_EQ(channel->GetInternals(), Main_module_Records().FindType("ByteStream"));
    EXPECT_EQ(channel->IsInitOK(), 1);
    ObjectClass::Release(channel);
}

TEST(Internals, ModuleFileIsLoadedOnceFromTheProgramsFolder)
{
    TestConfig config;
    // With the working folder elsewhere, a search relative to it cannot find the file.
    InFolder away(config.GetFolder());
    InternalsRecord* record = LoadModuleFile(GetHostInfo(), "Fixture_module.zv");
    ASSERT_NE(record, nullptr) << GetModuleLoadError();
    EXPECT_EQ(LoadModuleFile(GetHostInfo(), "Fixture_module.zv"), record);
    EXPECT_EQ(GetInternalsRoot()->Find("Fixture_module.zv"), record);
    auto handle = reinterpret_cast<platform::HMODULE>(record->Find("ModuleHandle")->value);
    ASSERT_NE(handle, nullptr);
    auto initCalls = reinterpret_cast<int (*)()>(platform::GetProcAddress(handle, "FixtureModuleInitCalls"));
    ASSERT_NE(initCalls, nullptr);
    // The second load above returned the same record and must not have run the module's
    // initialization again.
    EXPECT_EQ(initCalls(), 1);

    // The record holds the address of the library's own create function, called here directly.
    auto create = reinterpret_cast<CreateObjectFunction>(record->Find("CreateObject")->value);
    ObjectClass* object = create(&config, "FixtureObject", "F1");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetName(), "F1");
    EXPECT_EQ(object->IsInitOK(), 1);
    ObjectClass::Release(object);
    EXPECT_EQ(create(&config, "Other", "F2"), nullptr);
}

TEST(Internals, LibraryWithoutModuleInitIsRefused)
{
    EXPECT_EQ(LoadModuleFile(GetHostInfo(), "NoInit_module.zv"), nullptr);
    EXPECT_NE(std::string(GetModuleLoadError()).find("ModuleInit"), std::string::npos) << GetModuleLoadError();
    // A refused library leaves no record behind, so a later lookup cannot find a half-loaded
    // module.
    EXPECT_EQ(GetInternalsRoot()->Find("NoInit_module.zv"), nullptr);
}

TEST(Internals, MissingModuleFileIsReported)
{
    TestConfig config;
    InFolder away(config.GetFolder());
    EXPECT_EQ(LoadModuleFile(GetHostInfo(), "Absent_module.zv"), nullptr);
    EXPECT_NE(std::string(GetModuleLoadError()).find("Absent_module.zv"), std::string::npos);
}

// Module files bind to the framework in the program, so the program must export it.
TEST(Internals, ProgramExportsTheBuiltInEntryPointsAndTheFramework)
{
    // The -D option reads the dynamic symbols, the ones a loaded library can bind to, and
    // --defined-only leaves out mere imports. Error output is merged in, so a failing nm shows up
    // as missing names.
    FILE* p = popen("nm -D --defined-only " ZV_TEST_BINARY_DIR "/zv 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string symbols;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        symbols.append(buffer, n);
    pclose(p);
    for (const char* module : {"Main_module", "CPU11_module", "DSK_module", "Port_module", "Terminal_module"}) {
        // The leading space and the line end make this a match of the whole name, which is
        // unmangled.
        EXPECT_NE(symbols.find(std::string(" ") + module + "_CreateObject\n"), std::string::npos) << module;
        EXPECT_NE(symbols.find(std::string(" ") + module + "_SetModuleLanguage\n"), std::string::npos) << module;
    }
    // These are mangled constructor names cut off before the parameters, so a changed parameter
    // list still matches. C1 builds a complete object, and C2 is the base-class form that derived
    // classes call.
    EXPECT_NE(symbols.find("_ZN13ModuleRecordsC1E"), std::string::npos);
    EXPECT_NE(symbols.find("_ZN11ObjectClassC2E"), std::string::npos);
}
