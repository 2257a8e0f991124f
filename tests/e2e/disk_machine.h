// Machines of the disk and console-line end-to-end tests: PDP-11 programs put
// together word by word with labels, and the start folder of a machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "host_process.h"

// A program for a given origin; branches, calls and addresses refer to labels.
class Pdp11Program {
public:
    explicit Pdp11Program(uint16_t origin) : origin_(origin) {}

    Pdp11Program& Words(std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words)
            bytes_.insert(bytes_.end(), {uint8_t(w), uint8_t(w >> 8)});
        return *this;
    }
    Pdp11Program& Label(const std::string& name)
    {
        labels_[name] = Here();
        return *this;
    }
    // A branch instruction (its opcode with offset 0) to a label.
    Pdp11Program& Branch(uint16_t opcode, const std::string& label)
    {
        fixups_.push_back({bytes_.size(), label, Fixup::kBranch});
        return Words({opcode});
    }
    // jsr pc, label
    Pdp11Program& Call(const std::string& label)
    {
        Words({004767});
        fixups_.push_back({bytes_.size(), label, Fixup::kRelative});
        return Words({0});
    }
    // mov #label, r<reg>
    Pdp11Program& MoveAddress(const std::string& label, int reg)
    {
        Words({uint16_t(012700 | reg)});
        fixups_.push_back({bytes_.size(), label, Fixup::kAbsolute});
        return Words({0});
    }
    // A word holding the address of a label.
    Pdp11Program& Address(const std::string& label)
    {
        fixups_.push_back({bytes_.size(), label, Fixup::kAbsolute});
        return Words({0});
    }
    // A zero-terminated text, padded to a whole word.
    Pdp11Program& Text(const std::string& text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        if (bytes_.size() & 1)
            bytes_.push_back(0);
        return *this;
    }

    // The address of a label set already.
    uint16_t At(const std::string& label) const
    {
        auto it = labels_.find(label);
        EXPECT_NE(it, labels_.end()) << label;
        return it == labels_.end() ? 0 : it->second;
    }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out = bytes_;
        for (const Fixup& f : fixups_) {
            auto it = labels_.find(f.label);
            EXPECT_NE(it, labels_.end()) << f.label;
            if (it == labels_.end())
                continue;
            uint16_t at = uint16_t(origin_ + f.offset);
            uint16_t value = it->second;
            if (f.kind == Fixup::kBranch) {
                int words = (int(it->second) - int(at) - 2) / 2;
                EXPECT_TRUE(words >= -128 && words <= 127) << f.label;
                out[f.offset] = uint8_t(words);
                continue;
            }
            if (f.kind == Fixup::kRelative)
                value = uint16_t(it->second - at - 2);
            out[f.offset] = uint8_t(value);
            out[f.offset + 1] = uint8_t(value >> 8);
        }
        return out;
    }

private:
    struct Fixup {
        size_t offset;
        std::string label;
        enum Kind { kBranch, kRelative, kAbsolute } kind;
    };
    uint16_t Here() const { return uint16_t(origin_ + bytes_.size()); }

    uint16_t origin_;
    std::vector<uint8_t> bytes_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> fixups_;
};

// Prints the zero-terminated text that r1 points to and falls into "putc"
// (which prints r0 on the console line at 0177560 and returns).
inline void AddPrintRoutines(Pdp11Program& p)
{
    p.Label("print")
        .Words({0112100})           // movb (r1)+, r0
        .Branch(001400, "printed")  // beq printed
        .Call("putc")
        .Branch(000400, "print")
        .Label("printed")
        .Words({0000207})  // rts pc
        .Label("putc")
        .Words({0105737, 0177564})  // tstb @#xcsr
        .Branch(0100000, "putc")    // bpl putc
        .Words({0110037, 0177566})  // movb r0, @#xbuf
        .Words({0000207});          // rts pc
}

// The start folder of a machine: the settings file naming machine.cfg.
inline void WriteStartFolder(const host_test::HostFolder& folder, const std::string& cfg)
{
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    folder.Write("machine.cfg", cfg);
}

// The machine of the disk tests: bus, processor, board without ROM files, the
// console line shown in the configuration's console (and its log), an HD whose
// unit 0 is boot.dsk, and the booter starting it (or unit 0 of another boot device);
// extra lines follow.
inline std::string DiskMachineConfig(const std::string& objects = "", const std::string& busUsers = "",
                                     const std::string& sections = "", const std::string& bootDevice = "HD")
{
    return "[modules]\n"
           "Main = Main_module.zv\n"
           "Cpu11 = CPU11_module.zv\n"
           "Port = Port_module.zv\n"
           "Dsk = DSK_module.zv\n"
           "\n[objects]\n"
           "Bus = Main:PDP11A16\n"
           "CPU = Cpu11:1801VM1\n"
           "Board = Cpu11:MS1201\n"
           "TT = Port:DL11-W\n"
           "HD = Dsk:HD\n"
           "Booter = Main:Booter\n" +
           objects +
           "\n[links]\n"
           "Bus & CPU | Board | TT | HD | Booter" +
           busUsers +
           "\n"
           "TT > Config{ByteStream}\n"
           "\n[Config.ini]\n"
           "InitialStateOf[Log] = 1\n"
           // Every instruction is followed by the events due: the MX word
           // stream keeps its 128 us pace whatever the host's load.
           "\n[CPU.ini]\n"
           "CPU_SpeedLimit_KIPS = True\n"
           "\n[TT.ini]\n"
           "DL11W_LineClock_ComponentDisabled = 1\n"
           "\n[HD.ini]\n"
           "HD0 = boot.dsk\n"
           "\n[Booter.ini]\n"
           "BootDeviceAlias = " +
           bootDevice +
           "\n"
           "BootDeviceUnit = 0\n" +
           sections;
}

// An HD image of 16 blocks whose block 0 holds the program.
inline std::string BootImage(const std::vector<uint8_t>& program)
{
    std::string image(16 * 512, '\0');
    EXPECT_LE(program.size(), 512u);
    std::copy(program.begin(), program.end(), image.begin());
    return image;
}
