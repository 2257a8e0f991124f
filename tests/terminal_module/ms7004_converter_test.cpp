// The MS7004 converter between a recording keyboard peer and a recording line peer: key codes in,
// characters out; the computer's output in, keyboard commands out; a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "modules/terminal_module/MS7004_Converter.h"
#include "support/test_config.h"
#include "terminal_module/ms7004_fixture.h"

namespace {

using ms7004_test::ManualClock;
using ms7004_test::Recorder;

class ConverterTest : public ::testing::Test {
protected:
    ConverterTest() { Build(); }
    void Build()
    {
        converter_ = std::make_unique<MS7004_Converter>(&config_, "Conv");
        converter_->KeyOutput.ConnectTo(&keyboard_.in);
        keyboard_.out.ConnectTo(&converter_->KeyInput);
        converter_->AsciiOutput.ConnectTo(&line_.in);
        line_.out.ConnectTo(&converter_->AsciiInput);
        converter_->LoadInitialStates();
    }
    void Find()
    {
        keyboard_.Take();
        keyboard_.Send({0x01, 0x00, 0x00, 0x00});
        keyboard_.Take();
        config_.ClearPrinted();
    }
    // The characters the codes give, as hex bytes.
    std::string Keys(std::initializer_list<uint8_t> codes)
    {
        keyboard_.Send(codes);
        return line_.Take();
    }
    std::string Ticks(int count)
    {
        std::string all;
        for (int i = 0; i < count; ++i) {
            config_.RunFastTicks();
            std::string one = line_.Take();
            all += (all.empty() || one.empty() ? "" : " ") + one;
        }
        return all;
    }

    ManualClock clock_;
    TestConfig config_;
    Recorder keyboard_{"MS7004"};
    Recorder line_{"ASCII"};
    std::unique_ptr<MS7004_Converter> converter_;
};

TEST_F(ConverterTest, PowerUpAnswerFindsTheKeyboardOnce)
{
    EXPECT_EQ(keyboard_.Take(), "FD");
    keyboard_.Send({0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(config_.GetPrinted(), "\nConv: MS 7004 keyboard found..\n");
    EXPECT_EQ(keyboard_.Take(), "A7 11 90");
    keyboard_.Send({0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(config_.GetPrinted(), "\nConv: MS 7004 keyboard found..\n");
    EXPECT_EQ(keyboard_.Take(), "A7 11 90");
    // A stray zero resets the keyboard.
    keyboard_.Send({0x00});
    EXPECT_EQ(keyboard_.Take(), "FD");
    // The identification answer followed by a key breaks the answer: the key is lost, and keys stay lost.
    config_.ClearPrinted();
    EXPECT_EQ(Keys({0x01, 0x00, 0xC1}), "");
    EXPECT_EQ(config_.GetPrinted(), "\nConv: MS 7004 keyboard ERROR !!!\n");
    EXPECT_EQ(Keys({0xC1}), "");
    keyboard_.Send({0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(Keys({0xC1}), "6A");
}

TEST_F(ConverterTest, KeysBeforeTheKeyboardIsFoundAreDropped)
{
    EXPECT_EQ(Keys({0xC1, 0xD2}), "");
}

TEST_F(ConverterTest, CharactersFollowShiftLockAndTheRussianMode)
{
    Find();
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> codes;
        const char* characters;
    };
    const Case latin[] = {
        {"letter", {0xC1}, "6A"},
        {"Shift letter", {0xAE, 0xC1, 0xB3}, "4A"},
        {"letter-like", {0xE6}, "5B"},
        {"Shift letter-like", {0xAE, 0xE6, 0xB3}, "7B"},
        {"Shift symbol", {0xAE, 0xC0, 0xB3}, "21"},
        {"space, tab, underscore", {0xD4, 0xBE, 0xC4}, "20 09 5F"},
        {"repeat of the last key", {0xC1, 0xB4, 0xB4}, "6A 6A 6A"},
        {"Ctrl C", {0xAF, 0xC6, 0xB3}, "03"},
        {"a second Ctrl turns it off", {0xAF, 0xAF, 0xC6}, "63"},
    };
    for (const Case& c : latin)
        EXPECT_EQ(Keys(c.codes), c.characters) << c.what;
    // Lock.
    EXPECT_EQ(Keys({0xB0}), "");
    EXPECT_EQ(keyboard_.Take(), "13 84");
    EXPECT_EQ(Keys({0xC1, 0xAE, 0xC1, 0xB3, 0xE6, 0xAE, 0xC0, 0xB3}), "4A 6A 5B 21");
    EXPECT_EQ(Keys({0xB0}), "");
    EXPECT_EQ(keyboard_.Take(), "11 84");
    // Russian: upper-case Latin codes, lower case by Shift or Lock; letter-like keys follow the letters.
    line_.Send({0x0E});
    EXPECT_EQ(Keys({0xC1, 0xAE, 0xC1, 0xB3, 0xE6, 0xAE, 0xE6, 0xB3}), "4A 6A 5B 7B");
    // The Russian key sends SO; the keypad mode key toggles the keypad indicator.
    EXPECT_EQ(Keys({0xB2}), "0E");
    EXPECT_EQ(Keys({0xB1}), "");
    EXPECT_EQ(keyboard_.Take(), "13 82");
}

TEST_F(ConverterTest, KeyStringsGoOutOneCharacterPerTick)
{
    Find();
    EXPECT_EQ(Keys({0x64}), "70");  // "preryw "
    EXPECT_TRUE(converter_->IsActive());
    EXPECT_EQ(Keys({0x65}), "");  // dropped: the first string is still going out
    EXPECT_EQ(Ticks(7), "72 65 72 79 77 20");
    EXPECT_FALSE(converter_->IsActive());
    // F2 has an empty string: nothing at all; F11 is ESC, arrows ESC and a letter.
    EXPECT_EQ(Keys({0x57}), "");
    EXPECT_EQ(Keys({0x71}), "1B");
    EXPECT_EQ(Keys({0xAA}), "1B");
    EXPECT_EQ(Ticks(1), "41");
}

TEST_F(ConverterTest, KeyStringsAreReadOnceWithEscapes)
{
    config_.WriteValue("Conv.ini", "ANSI_STR_FOR_KEY[Preryw]", "\\033[A");
    Build();
    Find();
    EXPECT_EQ(Keys({0x64}), "1B");
    EXPECT_EQ(Ticks(2), "5B 41");
}

TEST_F(ConverterTest, KeypadInNumericAndApplicationMode)
{
    Find();
    EXPECT_EQ(Keys({0x9D, 0x95, 0x9C}), "37 0D 2C");
    line_.Send({0x1B, '='});
    EXPECT_EQ(keyboard_.Take(), "13 82");
    EXPECT_EQ(Keys({0x9D}), "1B");
    EXPECT_EQ(Ticks(3), "3F 77");
    line_.Send({0x1B, '>'});
    EXPECT_EQ(keyboard_.Take(), "11 82");
    EXPECT_EQ(Keys({0x9D}), "37");
    // ESC with any other byte changes nothing.
    line_.Send({0x1B, 'x', 0x1B, '>'});
    EXPECT_EQ(keyboard_.Take(), "");
}

TEST_F(ConverterTest, LayoutIndicatorFollowsSoAndSiAfter50Ms)
{
    Find();
    line_.Send({0x0E});
    EXPECT_TRUE(converter_->IsActive());
    clock_.Advance(50);
    config_.RunFastTicks();
    EXPECT_EQ(keyboard_.Take(), "");
    clock_.Advance(1);
    config_.RunFastTicks();
    EXPECT_EQ(keyboard_.Take(), "13 90");
    EXPECT_FALSE(converter_->IsActive());
    line_.Send({0x0E});  // already Russian
    EXPECT_FALSE(converter_->IsActive());
    line_.Send({0x0F});
    clock_.Advance(51);
    config_.RunFastTicks();
    EXPECT_EQ(keyboard_.Take(), "11 90");
    // The bell.
    line_.Send({0x07});
    EXPECT_EQ(keyboard_.Take(), "A7");
}

TEST_F(ConverterTest, HoldKeyAndItsFade)
{
    Find();
    EXPECT_EQ(Keys({0x56}), "13");
    EXPECT_EQ(keyboard_.Take(), "13 88");
    EXPECT_EQ(Keys({0x56}), "11");
    EXPECT_EQ(keyboard_.Take(), "11 88");
    // Ctrl+S and Ctrl+Q typed drive the indicator too.
    EXPECT_EQ(Keys({0xAF, 0xCE}), "13");
    EXPECT_EQ(keyboard_.Take(), "13 88");
    EXPECT_EQ(Keys({0xC3, 0xB3}), "11");
    EXPECT_EQ(keyboard_.Take(), "11 88");
    // The computer goes on sending more than 350 ms after the XOFF: the indicator goes out.
    Keys({0x56});
    keyboard_.Take();
    clock_.Advance(350);
    line_.Send({'a'});
    EXPECT_EQ(keyboard_.Take(), "");
    clock_.Advance(1);
    line_.Send({'a'});
    EXPECT_EQ(keyboard_.Take(), "11 88");
    EXPECT_EQ(Keys({0x56}), "13");
}

TEST(ConverterLinks, EverySocketWithoutAPeerIsReported)
{
    TestConfig config;
    MS7004_Converter converter(&config, "Conv");
    converter.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(),
              "\nConv: MS7004 input stream NOT linked !!!\nConv: MS7004 output stream NOT linked !!!\n"
              "Conv: ASCII input stream NOT linked !!!\nConv: ASCII output stream NOT linked !!!\n");
}

// The computer's output (the emulation thread) and the keys (the user-interface thread) both send
// keyboard commands: each command stays next to its mask.
TEST_F(ConverterTest, ThreadedCommandsNeverInterleave)
{
    Find();
    std::thread computer([this] {
        for (int i = 0; i < 2000; ++i)
            line_.Send({0x1B, '=', 0x1B, '>'});
    });
    for (int i = 0; i < 2000; ++i)
        keyboard_.Send({0xB0});
    computer.join();
    std::string commands = keyboard_.Take();
    ASSERT_EQ(commands.size() % 6, 5u);
    for (size_t at = 0; at < commands.size(); at += 6) {
        std::string pair = commands.substr(at, 5);
        ASSERT_TRUE(pair == "13 82" || pair == "11 82" || pair == "13 84" || pair == "11 84") << at << ": " << pair;
    }
}

}  // namespace
