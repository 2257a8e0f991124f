#include "config_fixture.h"

namespace {

TEST_F(ConfigTest, TopLevelConfigurationIsNamedConfigAndItsOwnConfiguration)
{
    ObjectClass* object = Main_module_CreateObject(nullptr, "Config", "");
    ASSERT_NE(object, nullptr);
    EXPECT_GT(object->IsInitOK(), 0);
    EXPECT_STREQ(object->GetName(), "Config");
    EXPECT_STREQ(object->GetCategory(), "config");
    auto* config = static_cast<ConfigInterface*>(object->FindInterface("ConfigInterface"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(object->GetConfig(), config);
    EXPECT_TRUE(config->IsConfigNotLoaded());
    auto* concrete = static_cast<ConfigClass*>(config);
    ASSERT_NE(concrete->GetConfigWindow(), nullptr);
    ASSERT_NE(concrete->GetConsole(), nullptr);
    EXPECT_EQ(SendMessageA(concrete->GetConfigWindow(), ConfigClass::kLoadIdMessage, 0, 0), 0);
    ObjectClass::Release(object);
    EXPECT_TRUE(GetHostInfo()->quit);
    GetHostInfo()->quit = false;
}

TEST_F(ConfigTest, NestedConfigurationWithoutFileIsKeptWithItsError)
{
    auto top = MakeTopLevel();
    ObjectClass* nested = Main_module_CreateObject(top.get(), "Config", "Sub");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->IsInitOK(), -1);
    EXPECT_STREQ(nested->GetErrorText(), "No config file to load !!!");
    EXPECT_EQ(nested->GetConfig(), static_cast<ConfigInterface*>(top.get()));
    ObjectClass::Release(nested);
}

}  // namespace
