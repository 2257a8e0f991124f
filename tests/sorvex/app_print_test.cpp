/*
 * Checks that text printed through AppPrint before a configuration is set is held back, limited in
 * size, and delivered ahead of later text.
 */
#include "sorvex/app_print.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_config.h"

namespace {

struct AppPrintTest : ::testing::Test {
    // Detaches the config member, which is destroyed after TearDown, so no later print reaches it.
    void TearDown() override { SetAppPrintConfig(nullptr); }
    TestConfig config;
};

TEST_F(AppPrintTest, TextsBeforeTheConfigurationComeFirstAndInOrder)
{
    AppPrint("one ");
    AppPrint("two ");
    EXPECT_EQ(config.GetPrinted(), "");
    SetAppPrintConfig(&config);
    AppPrint("banner");
    EXPECT_EQ(config.GetPrinted(), "one two banner");
    AppPrint(" more");
    EXPECT_EQ(config.GetPrinted(), "one two banner more");
}

TEST_F(AppPrintTest, StartUpBufferStopsGrowingPast64KB)
{
    const std::string block(40000, 'x');
    AppPrint(block.c_str());
    AppPrint(block.c_str());  // still below 64 KB before it: kept, carrying it past
    AppPrint("dropped");
    SetAppPrintConfig(&config);
    // Adds no characters itself, so exactly 80000 are expected.
    AppPrint("");
    EXPECT_EQ(config.GetPrinted(), block + block);
}

}  // namespace
