// The processor's reports in the chosen language: a language file translates one text of each kind, and the
// report shows the translation.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sorvex/lng.h"
#include "vm1_fixture.h"

namespace {

// The texts come in pairs: a DEF line holds the key as the program writes it, and the DEU line
// below it holds the translation. The doubled backslashes put the two characters \r or \n into the
// file, not the control characters themselves.
const char kGerman[] = "[languages]\n"
                       "Deutsch=DEU\n"
                       "[strings]\n"
                       "DEF:\"Read of absent address: %06o\"\n"
                       "DEU:\"Lesen der fehlenden Adresse %06o\"\n"
                       "DEF:\"\\rBUS ERROR: \"\n"
                       "DEU:\"\\rBUSFEHLER: \"\n"
                       "DEF:\"BUS ERROR: Interrupt %03o sequence timeout !\\n\"\n"
                       "DEU:\"BUSFEHLER: Interrupt %03o zu spaet !\\n\"\n"
                       "DEF:\"HALT\"\n"
                       "DEU:\"HALT-Befehl\"\n"
                       "DEF:\"No memory\"\n"
                       "DEU:\"Kein Speicher\"\n"
                       "DEF:\"Read only\"\n"
                       "DEU:\"Nur lesbar\"\n"
                       "DEF:\"Nested Bus Errors !!!\"\n"
                       "DEU:\"Verschachtelte Busfehler !!!\"\n"
                       "DEF:\"Disabled\"\n"
                       "DEU:\"Abgeschaltet\"\n"
                       "DEF:\"Write to absent address: %06o\"\n"
                       "DEU:\"Schreiben nach %s\"\n";  // converts what the key does not: not used

class VM1Translated : public VM1Test {
protected:
    void SetUp() override
    {
        VM1Test::SetUp();
        // The process id in the name keeps test processes that run at the same time from sharing
        // one file.
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("zv_vm1_texts_" + std::to_string(getpid()) + ".lng");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is read.
        std::ofstream(file, std::ios::binary) << kGerman;
        ASSERT_TRUE(LngReadFile(file.c_str(), "Deutsch", LngProgramTable(), true));
        std::filesystem::remove(file);
    }
    // The table belongs to the whole program, so German texts left in it would reach the tests
    // that run after this one.
    void TearDown() override { LngProgramTable().Clear(); }
};

TEST_F(VM1Translated, BusErrorTextsAndTheirMessage)
{
    Load(04, {04000, 0});
    Load(02000, {005737, 0170000, 010037, 0170000});  // TST @#170000 ; MOV R0, @#170000 (absent)
    Step();
    // Prefix and message are looked up as two texts, and the address is filled in after the
    // translation.
    EXPECT_NE(debugOut_.find("\rBUSFEHLER: Lesen der fehlenden Adresse 170000\n"), std::string::npos) << debugOut_;
    // A translation that converts other arguments than its key is not used.
    debugOut_.clear();
    // The first trap moved the PC to 04000. The MOV starts two words after 02000, at 02004.
    cpu_.SetR(7, 02004);
    Step();
    // The prefix is still German while the message falls back to its key, so a refused translation
    // affects that one text only.
    EXPECT_NE(debugOut_.find("\rBUSFEHLER: Write to absent address: 170000\n"), std::string::npos) << debugOut_;
}

TEST_F(VM1Translated, HaltKindNameAndTheReasonInTheTrace)
{
    State("DisAsm").ChangeState(1);
    Load(02000, {000000});  // HALT, with no HALT-mode ROM and SEL1 absent
    Step(2);
    EXPECT_NE(disAsm_.find("HALT Trap to 160002 = HALT-Befehl\n"), std::string::npos) << disAsm_;
    EXPECT_NE(disAsm_.find("177716 -- Kein Speicher.."), std::string::npos) << disAsm_;
}

TEST_F(VM1Translated, ReadOnlyInTheTrace)
{
    // Access is marked per byte, so both halves of the word are opened. Write access stays off,
    // which changes the reason from "No memory" to "Read only".
    bus_.tables.SetReadable(VM1_CPU_Class::kSel1, true);
    bus_.tables.SetReadable(VM1_CPU_Class::kSel1 + 1, true);
    State("DisAsm").ChangeState(1);
    Load(02000, {000000});  // HALT: SEL1 can be read, not written
    Step(2);
    EXPECT_NE(disAsm_.find("177716: Nur lesbar.."), std::string::npos) << disAsm_;
}

TEST_F(VM1Translated, NestedBusErrorsInTheTrace)
{
    State("DisAsm").ChangeState(1);
    cpu_.SetPSW(02000);  // HALT mode without its ROM: every retry of the report fails again
    Load(02000, {005737, 0170000, 005200});
    // The count of nested faults grows from slice to slice, and the banner is expected once it has
    // reached 4.
    while (cpu_.FaultNesting() < 4)
        Step(10);
    EXPECT_NE(cpu_.TakePendingTrace().find("################\nVerschachtelte Busfehler !!!\n################\n"),
              std::string::npos);
}

struct Requester : PDP11A16_DeviceClass {};

TEST_F(VM1Translated, InterruptTimeoutLine)
{
    InstallHaltRom(0160100);
    Load(0160100, {000240});
    Requester dev;
    dev.AttachToBus(&bus_);
    for (uint32_t a = 02000; a < 02010; a += 2)
        Load(uint16_t(a), {000240});
    EXPECT_TRUE(dev.RequestInterrupt(060, 4, 1, 1));
    Step();
    // The request was announced in the step before. Withdrawing it now leaves nobody to answer the
    // acknowledgement, which the next step reports as a timeout.
    EXPECT_TRUE(dev.CancelInterrupt(060));
    Step();
    // The first line stays English: the entry for "HALT" replaces that whole text only, not the
    // word inside a longer one.
    EXPECT_NE(debugOut_.find("\rHALT Trap to 160012\nBUSFEHLER: Interrupt 060 zu spaet !\n"), std::string::npos)
        << debugOut_;
}

struct DisabledRow : PDP11A16_DeviceClass {
    DisabledRow()
    {
        DeviceComponent row;
        row.name = "Row";
        row.disabled = 1;
        components_.push_back(row);
    }
};

TEST_F(VM1Translated, DisabledInTheDeviceTable)
{
    EXPECT_EQ(DisabledRow().FormatInfoRows("Device", "Dev"),
              "Device             Dev                Row              Abgeschaltet\t\n");
}

}  // namespace
