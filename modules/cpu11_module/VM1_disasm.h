// 1801VM1 disassembler: one trace line for the instruction at R7, in PDP-11 assembler notation, with a
// comment that shows where the operands are and what they hold before the instruction runs.
// It reads the bus memory image through VM1_DisasmSource and never makes a bus access.
#pragma once

#include <cstdint>
#include <string>

// What the disassembler reads: the memory image with its readable and writable flags, and the
// language table for the texts that are translated.
class VM1_DisasmSource {
public:
    virtual ~VM1_DisasmSource() = default;
    virtual bool IsReadable(uint16_t address) const = 0;
    virtual bool IsWritable(uint16_t address) const = 0;
    // The image word at the address with bit 0 ignored, and the image byte at the exact address.
    virtual uint16_t ImageWord(uint16_t address) const = 0;
    virtual uint8_t ImageByte(uint16_t address) const = 0;
    // The translation of a message or comment format; the key itself when there is none.
    virtual const char* Translate(const char* key) const { return key; }
};

class BusAddressTables;

// The PDP-11 bus's memory image and flags as the disassembler's source (texts untranslated).
class VM1_BusImageSource final : public VM1_DisasmSource {
public:
    explicit VM1_BusImageSource(const BusAddressTables& tables) : tables_(tables) {}
    bool IsReadable(uint16_t address) const override;
    bool IsWritable(uint16_t address) const override;
    uint16_t ImageWord(uint16_t address) const override;
    uint8_t ImageByte(uint16_t address) const override;

private:
    const BusAddressTables& tables_;
};

// The processor's registers as the disassembler sees them; R7 is the address of the instruction.
struct VM1_Registers {
    uint16_t r[8];
    uint16_t psw;
};

struct VM1_DisasmLine {
    std::string text;      // prefix, instruction and comment, ending in "\n"
    uint16_t nextAddress;  // the address after the instruction and its operand words
    bool entersCall;       // JSR, EMT or TRAP: the next instruction is expected outside the flow
};

// The trace line of the instruction at regs.r[7]. The prefix is "%06o [%06o]        " (address, PSW)
// with the comment at column 31 after it; in diagnostic mode (bus-error and reserved-instruction
// reports) it is "%06o: " with the comment at column 28.
VM1_DisasmLine VM1_Disassemble(const VM1_DisasmSource& source, const VM1_Registers& regs, bool diagnostic);
