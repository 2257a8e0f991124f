// The DL11-W object in a test configuration on a bus, linked to a terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/main_module/PDP11A16_Bus.h"
#include "modules/port_module/PDP11A16_DL11W.h"
#include "modules/port_module/port_module.h"
#include "modules/terminal_module/VT_Terminal.h"
#include "sorvex/line_status_commands.h"
#include "support/fake_bus.h"
#include "support/windowed_test_config.h"

namespace {

constexpr uint32_t kRcsr = 0177560, kRbuf = 0177562, kXcsr = 0177564, kXbuf = 0177566;
constexpr uint64_t kCharTime9600 = 1041666;

using LineSetting = VT_TerminalEngine::LineSetting;

// Links a DL11-W and a terminal in both directions and puts the line on a fake bus. Programs are
// imitated by register accesses, and the terminal does its share of the work when a test calls
// OnTimer, while emulated time moves only with RunFor.
class LineAndTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        dl_ = std::make_unique<PDP11A16_DL11W_Class>(&config_, "TT");
        term_ = std::make_unique<VT_TerminalClass>(&config_, "VT");
        ASSERT_GT(dl_->IsInitOK(), 0);
        ASSERT_EQ(dl_->GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
        bus_.Install(*dl_);
        ASSERT_EQ(dl_->Output.ConnectTo(&term_->ByteInput), 0);
        ASSERT_EQ(term_->ByteOutput.ConnectTo(&dl_->Input), 0);
        // The initial states are loaded after the links are made, so the settings the line
        // announces can reach the terminal.
        dl_->LoadInitialStates();
        term_->LoadInitialStates();
        dl_->PrepareDevice();
        static_cast<PDP11A16_DeviceInterface&>(*dl_).Reset();  // the processor's power-up INIT
        // Leaves the line idle for ten character times, so the first byte of a test is not held
        // back by an earlier one.
        bus_.RunFor(10 * kCharTime9600);
    }
    std::string Row(int r)
    {
        std::string s = term_->ScreenText(r);
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an
        // empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // A program that sends a text, refilling XBUF whenever READY is set.
    void ProgramSends(const std::string& text)
    {
        size_t next = 0;
        while (next < text.size()) {
            // XBUF is written only with READY set, because a character written earlier would be
            // lost. There is no time limit: if READY never returned, this loop would not end.
            if (bus_.Read(kXcsr) & 0200)
                bus_.Write(kXbuf, uint8_t(text[next++]));
            bus_.RunFor(1000);
        }
        // The last character may still wait behind the one in the shifter, so two intervals are
        // needed for both to leave.
        bus_.RunFor(2 * kCharTime9600);
    }

    // Members are destroyed in reverse order: the terminal and the line go first, while the bus
    // and the configuration they were built on still exist.
    WindowedTestConfig config_;
    FakeBus bus_{&config_};
    std::unique_ptr<PDP11A16_DL11W_Class> dl_;
    std::unique_ptr<VT_TerminalClass> term_;
};

}  // namespace

TEST_F(LineAndTerminal, ProgramOutputReachesTheScreen)
{
    // ESC Y addresses the cursor with a row and a column, each offset by 32: '"' is 34, row 2, and
    // '&' is 38, column 6. Hence the six spaces before "ok".
    ProgramSends("PDP-11\r\n\033Y\"&ok");
    // The received characters are looked for on the screen only after the terminal's timer has
    // run.
    term_->OnTimer();
    EXPECT_EQ(Row(0), "PDP-11");
    EXPECT_EQ(Row(2), "      ok");
}

TEST_F(LineAndTerminal, TerminalLearnsTheLinesSettingsAndChangesThem)
{
    // The terminal was given none of these values here; they come from the line over the link.
    EXPECT_EQ(term_->LineValue(LineSetting::BaudRate), 9600);
    EXPECT_EQ(term_->LineList(LineSetting::BaudRate).size(), 10u);
    EXPECT_EQ(term_->LineValue(LineSetting::CpsLimit), 0);
    EXPECT_EQ(term_->LineList(LineSetting::CpsLimit).size(), 10u);
    EXPECT_EQ(term_->BaudRate.GetValue(), 9600);

    config_.ClearPrinted();
    term_->BaudRate.SetValue(100);  // a value off the list snaps on the line
    // The value makes a round trip: the terminal passes 100 to the line, the line snaps it to 150,
    // and the terminal then shows 150 as well.
    EXPECT_EQ(dl_->DL11W_TerminalPort_BaudRate.GetValue(), 150);
    EXPECT_EQ(term_->BaudRate.GetValue(), 150);
    EXPECT_EQ(dl_->CharacterTime(), 66666666u);
    EXPECT_EQ(config_.GetPrinted(), "TT: DL11-W Component [Terminal Port] Baud Rate: 150 BPS\n");

    config_.ClearPrinted();
    term_->BaudRate.SetValue(0);
    EXPECT_EQ(config_.GetPrinted(), "TT: DL11-W Component [Terminal Port] Baud Rate: Maximal\n");
    EXPECT_EQ(dl_->CharacterTime(), 0u);

    term_->CPS_Limit.SetValue(500);
    EXPECT_EQ(dl_->DL11W_TerminalPort_CPS_Limit.GetValue(), 500);
    // With the baud rate at 0 only the limit spaces the characters: 1000000000 / 500 ns.
    EXPECT_EQ(dl_->CpsInterval(), 2000000u);
}

TEST_F(LineAndTerminal, TypedBytesArriveInRbufPacedByEmulatedTime)
{
    term_->SendToHost('x');
    term_->SendToHost('y');
    term_->OnTimer();
    EXPECT_EQ(bus_.Read(kRcsr) & 0200, 0200);
    EXPECT_EQ(bus_.Read(kRbuf) & 0377, 'x');
    term_->OnTimer();  // no emulated time has passed: y waits
    EXPECT_EQ(bus_.Read(kRcsr) & 0200, 0);
    // 5 ms is more than four character times. The timer then gives the terminal a chance to send,
    // and one more character time covers the delivery by the line.
    bus_.RunFor(5000000);
    term_->OnTimer();
    bus_.RunFor(kCharTime9600);
    EXPECT_EQ(bus_.Read(kRbuf) & 0377, 'y');
}

TEST_F(LineAndTerminal, ReaderEnableSendsGoWhichNobodyHandles)
{
    bus_.Write(kRcsr, 1);
    EXPECT_EQ(bus_.Read(kRcsr), 0);
    EXPECT_EQ(Row(0), "");
}

TEST_F(LineAndTerminal, PowerAndResetStatesResetTheLine)
{
    bus_.Write(kXcsr, 0104);
    // The written 0104 together with READY, 0200.
    EXPECT_EQ(bus_.Read(kXcsr), 0304);
    // The qualified name picks the state variable; the device interface has a Reset of its own,
    // the function called in SetUp.
    dl_->AbstractDeviceClass::Reset.SetState(1);
    EXPECT_EQ(bus_.Read(kXcsr), 0200);
    // The message shows that the reset really left loop mode, beyond putting the register back to
    // 0200.
    EXPECT_NE(config_.GetPrinted().find("TT: Loop Mode OFF\n"), std::string::npos);
}

TEST(DL11WObject, DefaultsComponentsAndTheModule)
{
    WindowedTestConfig config;
    ObjectClass* object = Port_module_CreateObject(&config, "DL11-W", "TT");
    ASSERT_NE(object, nullptr);
    EXPECT_GT(object->IsInitOK(), 0);
    EXPECT_STREQ(object->GetCategory(), "device");
    auto* dl = dynamic_cast<PDP11A16_DL11W_Class*>(object);
    ASSERT_NE(dl, nullptr);
    // Creating the object leaves its defaults readable in the configuration, the address as octal
    // text.
    EXPECT_EQ(config.ReadValue("TT.ini", "BaseIO_Address"), "0177560");
    EXPECT_EQ(config.ReadValue("TT.ini", "DL11W_TerminalPort_BaudRate"), "9600");
    const auto& components = *dl->GetComponents();
    // The order matters: other code in these tests finds the line clock at index 1.
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].name, "Terminal Port");
    EXPECT_EQ(components[0].baseAddress, 0177560);
    EXPECT_EQ(components[0].vector, 060);
    EXPECT_EQ(components[1].name, "LTC Clock");
    EXPECT_EQ(components[1].baseAddress, 0177546);
    EXPECT_EQ(components[1].disabled, 0);
    ObjectClass::Release(object);
}

TEST(DL11WObject, LineClockOnlyWithTheConsoleAddress)
{
    WindowedTestConfig config;
    config.WriteValue("TT.ini", "BaseIO_Address", "0176500");
    PDP11A16_DL11W_Class dl(&config, "TT");
    // The clock stays in the list and is marked disabled, so the indexes do not shift.
    EXPECT_EQ((*dl.GetComponents())[1].disabled, 1);
    EXPECT_EQ(config.GetWarnings(),
              "\nDL11-W: The [LTC Clock] Component is allowed only if Component [Terminal Port] has BaseAddress "
              "[0177560] !!!\n");
}

// Away from 0177560 the line clock is off, so the port is the only component: its link is refused.
TEST(DL11WObject, PortPastTheAddressSpaceIsRefusedAndLeavesTheTablesAlone)
{
    // The port's registers lie at base + 0, 2, 4 and 6. From 0177774 the third would be at
    // 0200000, which cut to 16 bits is address 0; from 0177776 the second already is.
    for (const char* base : {"0177774", "0177776", "0177777"}) {
        SCOPED_TRACE(base);
        TestConfig config;
        config.WriteValue("TT.ini", "BaseIO_Address", base);
        PDP11A16_BusClass bus(&config, "Bus");
        PDP11A16_DL11W_Class dl(&config, "TT");
        EXPECT_EQ(dl.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 7);
        // A reset after the refused link must not enter the registers either; a wrapped address
        // would show up as an owner of address 0.
        static_cast<PDP11A16_DeviceInterface&>(dl).Reset();
        EXPECT_EQ(bus.GetAddressTables()->Owner(0), nullptr);
    }
}

TEST(DL11WObject, DisabledPortStillAnswersButOffersNoLists)
{
    WindowedTestConfig config;
    config.WriteValue("TT.ini", "DL11W_TerminalPort_ComponentDisabled", "1");
    PDP11A16_DL11W_Class dl(&config, "TT");
    VT_TerminalClass term(&config, "VT");
    ASSERT_EQ(dl.Output.ConnectTo(&term.ByteInput), 0);
    term.LoadInitialStates();
    // The link still works and the current rate is reported; only the lists to choose from are
    // empty.
    EXPECT_EQ(term.LineValue(LineSetting::BaudRate), 9600);
    EXPECT_TRUE(term.LineList(LineSetting::BaudRate).empty());
    EXPECT_TRUE(term.LineList(LineSetting::CpsLimit).empty());
}
