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

constexpr uint32_t RCSR = 0177560, RBUF = 0177562, XCSR = 0177564, XBUF = 0177566;
constexpr uint64_t CharTime9600 = 1041666;

using LineSetting = VT_TerminalEngine::LineSetting;

class LineAndTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        dl = std::make_unique<PDP11A16_DL11W_Class>(&config, "TT");
        term = std::make_unique<VT_TerminalClass>(&config, "VT");
        ASSERT_GT(dl->IsInitOK(), 0);
        ASSERT_EQ(dl->GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        bus.Install(*dl);
        ASSERT_EQ(dl->Output.ConnectTo(&term->ByteInput), 0);
        ASSERT_EQ(term->ByteOutput.ConnectTo(&dl->Input), 0);
        dl->LoadInitialStates();
        term->LoadInitialStates();
        dl->PrepareDevice();
        static_cast<PDP11A16_DeviceInterface&>(*dl).Reset();  // the processor's power-up INIT
        bus.RunFor(10 * CharTime9600);
    }
    std::string Row(int r)
    {
        std::string s = term->ScreenText(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // A program that sends a text, refilling XBUF whenever READY is set.
    void ProgramSends(const std::string& text)
    {
        size_t next = 0;
        while (next < text.size()) {
            if (bus.Read(XCSR) & 0200)
                bus.Write(XBUF, uint8_t(text[next++]));
            bus.RunFor(1000);
        }
        bus.RunFor(2 * CharTime9600);
    }

    WindowedTestConfig config;
    FakeBus bus{&config};
    std::unique_ptr<PDP11A16_DL11W_Class> dl;
    std::unique_ptr<VT_TerminalClass> term;
};

}  // namespace

TEST_F(LineAndTerminal, ProgramOutputReachesTheScreen)
{
    ProgramSends("PDP-11\r\n\033Y\"&ok");
    term->OnTimer();
    EXPECT_EQ(Row(0), "PDP-11");
    EXPECT_EQ(Row(2), "      ok");
}

TEST_F(LineAndTerminal, TerminalLearnsTheLinesSettingsAndChangesThem)
{
    EXPECT_EQ(term->LineValue(LineSetting::BaudRate), 9600);
    EXPECT_EQ(term->LineList(LineSetting::BaudRate).size(), 10u);
    EXPECT_EQ(term->LineValue(LineSetting::CpsLimit), 0);
    EXPECT_EQ(term->LineList(LineSetting::CpsLimit).size(), 10u);
    EXPECT_EQ(term->BaudRate.GetValue(), 9600);

    config.ClearPrinted();
    term->BaudRate.SetValue(100);  // a value off the list snaps on the line
    EXPECT_EQ(dl->DL11W_TerminalPort_BaudRate.GetValue(), 150);
    EXPECT_EQ(term->BaudRate.GetValue(), 150);
    EXPECT_EQ(dl->CharacterTime(), 66666666u);
    EXPECT_EQ(config.GetPrinted(), "TT: DL11-W Component [Terminal Port] Baud Rate: 150 BPS\n");

    config.ClearPrinted();
    term->BaudRate.SetValue(0);
    EXPECT_EQ(config.GetPrinted(), "TT: DL11-W Component [Terminal Port] Baud Rate: Maximal\n");
    EXPECT_EQ(dl->CharacterTime(), 0u);

    term->CPS_Limit.SetValue(500);
    EXPECT_EQ(dl->DL11W_TerminalPort_CPS_Limit.GetValue(), 500);
    EXPECT_EQ(dl->CpsInterval(), 2000000u);
}

TEST_F(LineAndTerminal, TypedBytesArriveInRbufPacedByEmulatedTime)
{
    term->SendToHost('x');
    term->SendToHost('y');
    term->OnTimer();
    EXPECT_EQ(bus.Read(RCSR) & 0200, 0200);
    EXPECT_EQ(bus.Read(RBUF) & 0377, 'x');
    term->OnTimer();  // no emulated time has passed: y waits
    EXPECT_EQ(bus.Read(RCSR) & 0200, 0);
    bus.RunFor(5000000);
    term->OnTimer();
    bus.RunFor(CharTime9600);
    EXPECT_EQ(bus.Read(RBUF) & 0377, 'y');
}

TEST_F(LineAndTerminal, ReaderEnableSendsGoWhichNobodyHandles)
{
    bus.Write(RCSR, 1);
    EXPECT_EQ(bus.Read(RCSR), 0);
    EXPECT_EQ(Row(0), "");
}

TEST_F(LineAndTerminal, PowerAndResetStatesResetTheLine)
{
    bus.Write(XCSR, 0104);
    EXPECT_EQ(bus.Read(XCSR), 0304);
    dl->AbstractDeviceClass::Reset.SetState(1);
    EXPECT_EQ(bus.Read(XCSR), 0200);
    EXPECT_NE(config.GetPrinted().find("TT: Loop Mode OFF\n"), std::string::npos);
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
    EXPECT_EQ(config.ReadValue("TT.ini", "BaseIO_Address"), "0177560");
    EXPECT_EQ(config.ReadValue("TT.ini", "DL11W_TerminalPort_BaudRate"), "9600");
    const auto& components = *dl->GetComponents();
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
    EXPECT_EQ((*dl.GetComponents())[1].disabled, 1);
    EXPECT_EQ(config.GetWarnings(),
              "\nDL11-W: The [LTC Clock] Component is allowed only if Component [Terminal Port] has BaseAddress "
              "[0177560] !!!\n");
}

// Away from 0177560 the line clock is off, so the port is the only component: its link is refused.
TEST(DL11WObject, PortPastTheAddressSpaceIsRefusedAndLeavesTheTablesAlone)
{
    for (const char* base : {"0177774", "0177776", "0177777"}) {
        SCOPED_TRACE(base);
        TestConfig config;
        config.WriteValue("TT.ini", "BaseIO_Address", base);
        PDP11A16_BusClass bus(&config, "Bus");
        PDP11A16_DL11W_Class dl(&config, "TT");
        EXPECT_EQ(dl.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 7);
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
    EXPECT_EQ(term.LineValue(LineSetting::BaudRate), 9600);
    EXPECT_TRUE(term.LineList(LineSetting::BaudRate).empty());
    EXPECT_TRUE(term.LineList(LineSetting::CpsLimit).empty());
}
