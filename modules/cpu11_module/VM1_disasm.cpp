/*
 * Turns the instruction at R7 into one line of trace text by walking its words in the memory
 * image. A new object serves each line and copies the registers; Run writes the prefix, fetches
 * the opcode and hands it to Decode, which picks the layout by the operand kind in the
 * instruction's table entry. Operand formatting and comments share the copied PC: a fetched
 * operand word advances it, so operands are formatted in instruction order, before a comment or
 * the next address is taken from it. The text gathers in one string, with a running column that
 * places the comment.
 */
#include "modules/cpu11_module/VM1_disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "modules/cpu11_module/VM1_instructions.h"
#include "sorvex/PDP11A16_classes.h"
#include "sorvex/string_format.h"

namespace {

// Columns are counted from the end of the prefix, since Run sets column_ back to 0 after writing
// it.
constexpr int kMnemonicColumn = 6;
constexpr int kCommentColumn = 31;
constexpr int kDiagnosticCommentColumn = 28;
// Continuation lines of a comment stand under its first line: the prefix width plus 31.
constexpr const char* kCommentIndent = "                                                      ";

// The two words that START and STEP are shown loading PC and PSW from; RestoreFrame displays them
// and changes no register.
constexpr uint16_t kHaltSaveAreaPC = 0177674;
constexpr uint16_t kHaltSaveAreaPSW = 0177676;
// A MOVB from the first or to the second of these addresses also gets the character itself in its
// comment, see MovbComment.
constexpr uint16_t kConsoleReceiveBuffer = 0177562;
constexpr uint16_t kConsoleTransmitBuffer = 0177566;

// Operand sizes in bytes. They decide the autoincrement step, the width of the shown value and
// whether bit 0 of an address is dropped.
constexpr int kWord = 2;
constexpr int kByte = 1;

// Register-mode operands are returned as -1 - register number.
constexpr bool IsRegister(int ea)
{
    // Memory addresses are masked to 0..0177777 before they are returned, so negative values are
    // free to stand for registers: R0 is -1, SP is -7, PC is -8.
    return ea < 0;
}
constexpr int RegisterOf(int ea)
{
    return -1 - ea;
}

// Indexed by the three-bit register field. The comments print R%i instead, so SP appears there as
// R6.
const char* const kRegisterNames[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};

// Good for one line: Run appends to line_ and moves the PC copy, so a second Run on the same
// object would continue from both. The source is held by reference and must outlive the object.
class VM1_Disassembler {
public:
    VM1_Disassembler(const VM1_DisasmSource& source, const VM1_Registers& regs, bool diagnostic)
        : source_(source), diagnostic_(diagnostic), psw_(regs.psw)
    {
        // A private copy, because FetchWord advances R7; the caller's registers stay as they were.
        for (int i = 0; i < 8; ++i)
            r_[i] = regs.r[i];
    }

    VM1_DisasmLine Run()
    {
        // Taken before the fetch, as R7 then moves past the opcode and past each operand word.
        const uint16_t address = r_[7];
        if (diagnostic_)
            Writef("%06o: ", address);
        else
            Writef("%06o [%06o]        ", address, psw_);
        column_ = 0;
        const uint16_t opcode = FetchWord();
        Decode(opcode);
        // R7 is right only after Decode, when it has passed the operand words: MOV #5, R0 at
        // 001000 takes two words and gives 001004. An opcode reported as strange counts as one
        // word.
        return {line_, r_[7], entersCall_};
    }

private:
    // --- text -----------------------------------------------------------------------------------

    void WriteTraceText(const char* text)
    {
        line_ += text;
        // A newline does not reset the count, so only the first comment line is placed by column;
        // later ones use the fixed indent.
        column_ += static_cast<int>(std::strlen(text));
    }

    void VWritef(const char* format, va_list args) { WriteTraceText(FormatTextV(format, args).c_str()); }

    __attribute__((format(printf, 2, 3))) void Writef(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        VWritef(format, args);
        va_end(args);
    }

    // A message or comment format passed through the language table.
    void WriteTranslated(const char* key, ...)
    {
        va_list args;
        va_start(args, key);
        // The returned text serves as the format for the same arguments, so a translation has to
        // keep the key's conversions, in kind and order. The compiler does not check this, as the
        // function carries no format attribute.
        VWritef(SafeTranslation(key, source_.Translate(key)), args);
        va_end(args);
    }

    const char* Word(const char* key) const { return SafeTranslation(key, source_.Translate(key)); }

    void PadTo(int column)
    {
        // Adds nothing when the text already reaches the column; a long operand pushes the comment
        // to the right and is not cut.
        while (column_ < column)
            WriteTraceText(" ");
    }

    // The mnemonic of an instruction with operands is padded to six characters.
    void Mnemonic(const char* text)
    {
        WriteTraceText(text);
        PadTo(kMnemonicColumn);
        // Drops earlier notes of register updates, so the operands that follow start from the
        // registers as passed in.
        for (int& u : updates_)
            u = -1;
    }

    void CommentColumn() { PadTo(diagnostic_ ? kDiagnosticCommentColumn : kCommentColumn); }

    void ContinueComment() { WriteTraceText(kCommentIndent); }

    // Index offsets and immediates: signed decimal, with a trailing point outside -7..7.
    void WriteNumber(uint16_t word)
    {
        // The cast makes 0177776 read as -2. From -7 to 7 the digits are the same in octal and
        // decimal; beyond that the point marks the number as decimal, so 000010 is written "8."
        // and 0177770 "-8.".
        const int value = static_cast<int16_t>(word);
        if (value >= -7 && value <= 7)
            Writef("%i", value);
        else
            Writef("%i.", value);
    }

    // --- memory image -----------------------------------------------------------------------------

    uint16_t FetchWord()
    {
        const uint16_t word = source_.ImageWord(r_[7]);
        // Wraps at the top of the address space: after 0177776 comes 0.
        r_[7] = static_cast<uint16_t>(r_[7] + 2);
        return word;
    }

    // These helpers take int because callers pass sums such as sp - 2 unmasked; the cast wraps
    // them to 16 bits, so -2 reads at 0177776.
    bool Readable(int address) const { return source_.IsReadable(static_cast<uint16_t>(address)); }
    int WordAt(int address) const { return source_.ImageWord(static_cast<uint16_t>(address)); }
    int ByteAt(int address) const { return source_.ImageByte(static_cast<uint16_t>(address)); }

    // --- operands ---------------------------------------------------------------------------------

    int FormatOperand(int field, int size) { return Operand(field, size, false); }
    // Must follow FormatOperand of the same instruction: it relies on the notes made there and on
    // R7 being past the first operand's words.
    int FormatSecondOperand(int field, int size) { return Operand(field, size, true); }

    // Writes the operand's text and returns its effective address (-1 - n for register n). The first
    // operand notes what autoincrement and autodecrement do to its register; the second uses that.
    int Operand(int field, int size, bool second)
    {
        const int mode = (field >> 3) & 7;
        const int n = field & 7;
        const char* name = kRegisterNames[n];
        // The second operand sees the first one's update: with R1 at 001000, MOV (R1)+, (R1)+
        // shows 001000 and then 001002. r_[n] itself stays unchanged, so comments still show the
        // register from before the instruction. PC is left out because FetchWord has already moved
        // r_[7].
        const int value = (second && n != 7 && updates_[n] >= 0) ? updates_[n] : r_[n];
        // SP and PC move by 2 even for byte operands; R0 to R5 move by 1.
        const int step = (size == kByte && n < 6) ? 1 : 2;
        int ea = 0;
        switch (mode) {
            // Returns at once, since the masking at the end would turn the negative register code
            // into an address.
            case 0: Writef("%s", name); return -1 - n;
            case 1:
                Writef("(%s)", name);
                ea = value;
                break;
            case 2:
                if (n == 7) {
                    // The effective address of an immediate is that of its own word, so it is
                    // taken before the fetch moves R7. The comment can then show the value like a
                    // memory operand.
                    ea = r_[7];
                    WriteTraceText("#");
                    WriteNumber(FetchWord());
                } else {
                    Writef("(%s)+", name);
                    ea = value;
                    Note(second, n, value + step);
                }
                break;
            case 3:
                if (n == 7) {
                    ea = FetchWord();
                    Writef(second ? "@#%o" : "@#%06o", ea);
                } else {
                    Writef("@(%s)+", name);
                    ea = WordAt(value);
                    // 2 for byte operands too, because the register points at a word that holds
                    // the address.
                    Note(second, n, value + 2);
                }
                break;
            case 4:
                Writef("-(%s)", name);
                ea = (value - step) & 0177777;
                Note(second, n, ea);
                break;
            case 5:
                Writef("@-(%s)", name);
                ea = WordAt(value - 2);
                Note(second, n, value - 2);
                break;
            case 6: {
                const uint16_t offset = FetchWord();
                if (n == 7) {
                    // R7 is read after the fetch, so the offset counts from the word behind it.
                    // For an instruction at 001000 with the offset word 000010 at 001002, the sum
                    // is 001004 + 000010 = 001014.
                    ea = (r_[7] + offset) & 0177777;
                    // The address is printed here, ahead of the common masking below, so bit 0 has
                    // to go first for the text and the comment to agree.
                    if (size == kWord)
                        ea &= ~1;
                    Writef("%06o", ea);
                } else {
                    WriteNumber(offset);
                    Writef("(%s)", name);
                    // May exceed 16 bits: offset 0177776 on R1 at 001000 sums to 0200776, and the
                    // mask below leaves 000776, which is R1 - 2.
                    ea = value + offset;
                }
                break;
            }
            default: {
                const uint16_t offset = FetchWord();
                // value was read before the offset word was fetched, so for PC it would be 2 too
                // low.
                const int base = (n == 7 ? r_[7] : value) + offset;
                WriteTraceText("@");
                // A zero offset is left out, giving @(R1), while mode 6 writes 0(R1).
                if (offset != 0)
                    WriteNumber(offset);
                Writef("(%s)", name);
                ea = WordAt(base);
                break;
            }
        }
        ea &= 0177777;
        // Word operands lose bit 0, so the address shown is the one whose word the image returns.
        if (size == kWord)
            ea &= ~1;
        return ea;
    }

    void Note(bool second, int n, int value)
    {
        // Only the first operand leaves a note, and the mask keeps it non-negative, so that -1 can
        // mean there is none.
        if (!second)
            updates_[n] = value & 0177777;
    }

    // --- comments ---------------------------------------------------------------------------------

    void SingleOperandComment(int ea, int size)
    {
        CommentColumn();
        if (IsRegister(ea)) {
            const int n = RegisterOf(ea);
            if (size == kWord)
                WriteTranslated(";   R%i  :%06o", n, r_[n]);
            else
                WriteTranslated(";   R%i  :   %03o", n, r_[n] & 0377);
        } else if (!Readable(ea)) {
            // The address is still worth showing; blanks stand where the value would be.
            WriteTranslated("; %06o:      ", ea);
        } else if (size == kWord) {
            WriteTranslated("; %06o:%06o", ea, WordAt(ea));
        } else {
            WriteTranslated("; %06o:   %03o", ea, ByteAt(ea));
        }
        WriteTraceText("\n");
    }

    // "S -> D" with each side a register or an address and its value before the instruction.
    void TwoOperandComment(int src, int dst, int size)
    {
        // Both forms take six characters, so bytes and words line up.
        const char* value = (size == kWord) ? "%06o" : "   %03o";
        // The format is joined from a source half and a destination half, with the arguments
        // gathered in the same order. The joined text is also the key for the language table, so a
        // translation is needed for each whole combination, such as ";   R%i  :%06o -> %06o:%06o".
        std::string format;
        int args[4];
        int count = 0;
        auto valueOf = [&](int ea) {
            return IsRegister(ea) ? (size == kWord ? r_[RegisterOf(ea)] : r_[RegisterOf(ea)] & 0377)
                                  : (size == kWord ? WordAt(ea) : ByteAt(ea));
        };
        if (IsRegister(src)) {
            format = std::string(";   R%i  :") + value;
            args[count++] = RegisterOf(src);
            args[count++] = valueOf(src);
        } else if (Readable(src)) {
            format = std::string("; %06o:") + value;
            args[count++] = src;
            args[count++] = valueOf(src);
        } else {
            format = "; %06o:      ";
            args[count++] = src;
        }
        if (IsRegister(dst)) {
            format += std::string(" ->   R%i  :") + value;
            args[count++] = RegisterOf(dst);
            args[count++] = valueOf(dst);
        } else if (Readable(dst)) {
            format += std::string(" -> %06o:") + value;
            args[count++] = dst;
            args[count++] = valueOf(dst);
        } else {
            format += " -> %06o:";
            args[count++] = dst;
        }
        // An unreadable side supplies no value, which leaves two or three arguments. The rest are
        // set to 0 because all four are passed on; the format has no conversion for the surplus.
        while (count < 4)
            args[count++] = 0;
        CommentColumn();
        WriteTranslated(format.c_str(), args[0], args[1], args[2], args[3]);
        WriteTraceText("\n");
    }

    void MovbComment(int src, int dst)
    {
        // Shows the byte moved and where it goes, but not what the destination held, unlike
        // TwoOperandComment.
        CommentColumn();
        const bool srcKnown = IsRegister(src) || Readable(src);
        // Also read for an unreadable address; srcKnown keeps that value out of the text.
        const int byte = IsRegister(src) ? (r_[RegisterOf(src)] & 0377) : ByteAt(src);
        if (IsRegister(src) && IsRegister(dst))
            WriteTranslated(";   R%i  :   %03o ->   R%i", RegisterOf(src), byte, RegisterOf(dst));
        else if (IsRegister(src))
            WriteTranslated(";   R%i  :   %03o -> %06o", RegisterOf(src), byte, dst);
        else if (IsRegister(dst) && srcKnown)
            WriteTranslated("; %06o:   %03o ->   R%i  ", src, byte, RegisterOf(dst));
        else if (IsRegister(dst))
            WriteTranslated("; %06o:       ->   R%i", src, RegisterOf(dst));
        else if (srcKnown)
            WriteTranslated("; %06o:   %03o -> %06o", src, byte, dst);
        else
            WriteTranslated("; %06o:       -> %06o", src, dst);
        // Codes up to 040, space included, add no character. A byte of 0101 sent to the transmit
        // buffer adds 'A'. A register destination is negative and so cannot equal the buffer
        // address.
        if (srcKnown && byte > 040 && (dst == kConsoleTransmitBuffer || src == kConsoleReceiveBuffer))
            Writef("    '%c'", byte);
        WriteTraceText("\n");
    }

    // RTI and RTT: where the new PC and PSW come from.
    void ReturnFrame()
    {
        CommentColumn();
        const int sp = r_[6];
        // The PC lies at SP and the PSW above it, matching the frame TrapFrame shows, where the
        // PSW is pushed first.
        WriteTranslated("; %06o:%06o ->   PC\n", sp, WordAt(sp));
        ContinueComment();
        // Only the low byte of the saved PSW is shown. With SP at 0177776 its address wraps to 0.
        WriteTranslated("; %06o:   %03o ->   PSW\n", (sp + 2) & 0177777, ByteAt(sp + 2));
    }

    // START and STEP: the PC and PSW saved on HALT-mode entry.
    void RestoreFrame()
    {
        CommentColumn();
        if (Readable(kHaltSaveAreaPC))
            WriteTranslated("; %06o:%06o ->   PC\n", kHaltSaveAreaPC, WordAt(kHaltSaveAreaPC));
        else
            WriteTranslated("; %06o:       ->   PC\n", kHaltSaveAreaPC);
        // The second line follows even when the first word is unreadable, unlike a trap frame,
        // which ends at a failed push.
        ContinueComment();
        if (Readable(kHaltSaveAreaPSW))
            WriteTranslated("; %06o:%06o ->   PSW\n", kHaltSaveAreaPSW, WordAt(kHaltSaveAreaPSW));
        else
            WriteTranslated("; %06o:       ->   PSW\n", kHaltSaveAreaPSW);
    }

    // A stack slot of a trap frame; false when it cannot be written, which ends the comment.
    bool PushLine(const char* what, int value, int address)
    {
        // SP - 2 and SP - 4 can be negative: SP at 0 gives the slot 0177776.
        address &= 0177777;
        if (source_.IsWritable(static_cast<uint16_t>(address))) {
            // The last number is what the slot holds now, before the push overwrites it.
            Writef(";   %s:%06o -> %06o:%06o\n", what, value, address, WordAt(address));
            return true;
        }
        Writef(";   %s:%06o -> %06o: %s..\n", what, value, address,
               Readable(address) ? Word("Read only") : Word("No memory"));
        return false;
    }

    // BPT, IOT, EMT and TRAP: the two pushes and the new PC and PSW from the vector.
    void TrapFrame(int vector)
    {
        CommentColumn();
        // The PSW goes to SP - 2 and the PC to SP - 4: with SP at 001000 these are 000776 and
        // 000774.
        const int sp = r_[6];
        if (!PushLine("PSW ", psw_, sp - 2))
            return;
        ContinueComment();
        // R7 is already past the opcode, so the value shown is the return address.
        if (!PushLine("PC  ", r_[7], sp - 4))
            return;
        ContinueComment();
        // Without a readable PC word in the vector the PSW line is dropped as well.
        if (!Readable(vector)) {
            Writef("; %06o:       ->   PC\n", vector);
            return;
        }
        Writef("; %06o:%06o ->   PC\n", vector, WordAt(vector));
        ContinueComment();
        if (Readable(vector + 2))
            Writef("; %06o:   %03o ->   PSW\n", vector + 2, ByteAt(vector + 2));
        else
            Writef("; %06o:       ->   PSW\n", vector + 2);
    }

    // --- decode -----------------------------------------------------------------------------------

    void Strange(uint16_t opcode) { WriteTranslated("%06o - Strange Opcode\n", opcode); }

    void Branch(const char* mnemonic, uint16_t opcode)
    {
        Mnemonic(mnemonic);
        // The low byte is a signed count of words from the next instruction. 000777 at 001000 has
        // the offset -1, so the target is 001002 - 2 = 001000, a branch to itself.
        const int target = (r_[7] + 2 * static_cast<int8_t>(opcode & 0377)) & 0177777;
        Writef("%06o\n", target);
    }

    // The mnemonic of an instruction with operands, padded to six characters.
    void Mnemonic(const VM1_Instruction& in) { Mnemonic(in.mnemonic); }

    void Decode(uint16_t op)
    {
        const VM1_Instruction& in = VM1_InstructionOf(op);
        // The fields are cut out of every opcode but mean something only for the kinds that use
        // them. src and reg share bits 8-6; src adds the mode in bits 11-9.
        const int src = (op >> 6) & 077;
        const int dst = op & 077;
        const int reg = (op >> 6) & 7;
        using F = VM1_Operands;
        switch (in.operands) {
            case F::Alone:
                WriteTraceText(in.mnemonic);
                WriteTraceText("\n");
                return;
            case F::ReturnFrame:
                WriteTraceText(in.mnemonic);
                ReturnFrame();
                return;
            case F::TrapFrame:
                // BPT and IOT come here and, unlike EMT and TRAP, leave entersCall_ false.
                WriteTraceText(in.mnemonic);
                TrapFrame(in.vector);
                return;
            case F::RestoreFrame:
                WriteTraceText(in.mnemonic);
                RestoreFrame();
                return;
            case F::Reserved: Strange(op); return;
            case F::SetPriority: WriteTranslated("%06o - SPL - Opcode not supported\n", op); return;
            case F::ConditionCode:
                WriteTraceText(in.mnemonic);
                WriteTraceText("\n");
                return;
            case F::ConditionBits:
                WriteTraceText(in.mnemonic);
                WriteTraceText(" ^b");
                // Highest bit first, so 000243 becomes BIC_PSW ^b0011.
                for (int bit = 3; bit >= 0; --bit)
                    Writef("%u", (op >> bit) & 1u);
                WriteTraceText("\n");
                return;
            case F::Jump: {
                Mnemonic(in);
                const int ea = FormatOperand(dst, kWord);
                // A register has no address to jump to, so the line ends without a comment.
                if (IsRegister(ea)) {
                    WriteTraceText("\n");
                    return;
                }
                CommentColumn();
                if (Readable(ea))
                    WriteTranslated(";        %06o ->   PC", ea);
                else
                    WriteTranslated(";        %06o -- %s..", ea, Word("No memory"));
                WriteTraceText("\n");
                return;
            }
            case F::Return: {
                const int n = op & 7;
                // RTS with R7 is written RETURN, without an operand and so without padding; JSR
                // with R7 is likewise written CALL.
                if (n == 7) {
                    WriteTraceText("RETURN");
                } else {
                    Mnemonic(in);
                    Writef("R%u", static_cast<unsigned>(n));
                }
                CommentColumn();
                WriteTranslated("; %06o:%06o ->   R%i  ", r_[6], WordAt(r_[6]), n);
                WriteTraceText("\n");
                return;
            }
            case F::Branch: Branch(in.mnemonic, op); return;
            case F::Call:
                if (reg == 7) {
                    Mnemonic("CALL");
                } else {
                    Mnemonic(in);
                    Writef("R%u, ", static_cast<unsigned>(reg));
                }
                // Has to come before the comment: with R7 the saved value is the return address,
                // known only once the operand words are fetched. CALL @#002000 at 001000 shows R7
                // as 001004.
                FormatOperand(dst, kWord);
                CommentColumn();
                WriteTranslated(";   R%i  :%06o -> %06o", reg, r_[reg], (r_[6] - 2) & 0177777);
                WriteTraceText("\n");
                entersCall_ = true;
                return;
            case F::Single:
                Mnemonic(in);
                SingleOperandComment(FormatOperand(dst, kWord), kWord);
                return;
            case F::SingleByte:
                Mnemonic(in);
                SingleOperandComment(FormatOperand(dst, kByte), kByte);
                return;
            case F::Mark:
                Mnemonic(in);
                Writef("%i\n", op & 077);
                return;
            case F::SignExtend:
                Mnemonic(in);
                FormatOperand(dst, kWord);
                WriteTraceText("\n");
                return;
            case F::Double: TwoOperands(in.mnemonic, src, dst, kWord); return;
            case F::DoubleByte: TwoOperands(in.mnemonic, src, dst, kByte); return;
            case F::MoveByte: {
                Mnemonic(in);
                const int s = FormatOperand(src, kByte);
                WriteTraceText(", ");
                const int d = FormatSecondOperand(dst, kByte);
                MovbComment(s, d);
                return;
            }
            case F::Xor: {
                Mnemonic(in);
                Writef("R%i, ", reg);
                const int ea = FormatOperand(dst, kWord);
                CommentColumn();
                if (IsRegister(ea))
                    WriteTranslated(";   R%i  :%06o ->   R%i  :%06o\n", reg, r_[reg], RegisterOf(ea),
                                    r_[RegisterOf(ea)]);
                else if (Readable(ea))
                    WriteTranslated(";   R%i  :%06o -> %06o:%06o\n", reg, r_[reg], ea, WordAt(ea));
                else
                    WriteTranslated(";   R%i  :%06o -> %06o:\n", reg, r_[reg], ea);
                return;
            }
            case F::SubtractOneBranch:
                Mnemonic(in);
                // The six-bit field is unsigned and counts words backward from the next
                // instruction: at 001000 a field of 3 gives 001002 - 6 = 000774.
                Writef("R%i, %06o", reg, (r_[7] - 2 * (op & 077)) & 0177777);
                CommentColumn();
                WriteTranslated(";   R%i  :%06o\n", reg, r_[reg]);
                return;
            case F::EmulatorTrap:
                Mnemonic(in);
                // Octal for EMT, decimal with a point for TRAP: a low byte of 012 gives "12" here
                // and "10." there.
                Writef("%o", op & 0377u);
                TrapFrame(in.vector);
                entersCall_ = true;
                return;
            case F::Trap:
                Mnemonic(in);
                Writef("%u.", op & 0377u);
                TrapFrame(in.vector);
                entersCall_ = true;
                return;
            case F::MoveToPSW: {
                Mnemonic(in);
                // Sized as a byte, so an odd address keeps its bit 0.
                const int ea = FormatOperand(dst, kByte);
                CommentColumn();
                if (IsRegister(ea))
                    WriteTranslated(";   R%i  :   %03o ->   PSW :%06o", RegisterOf(ea), r_[RegisterOf(ea)] & 0377,
                                    psw_);
                else if (Readable(ea))
                    WriteTranslated("; %06o:   %03o ->   PSW :%06o", ea, ByteAt(ea), psw_);
                else
                    WriteTranslated("; %06o:       ->   PSW :%06o", ea, psw_);
                WriteTraceText("\n");
                return;
            }
            case F::MoveFromPSW: {
                Mnemonic(in);
                const int ea = FormatOperand(dst, kByte);
                CommentColumn();
                // Readability is not tested, as the comment gives the destination's address and
                // not its content.
                if (IsRegister(ea))
                    WriteTranslated(";   PSW :   %03o ->   R%i", psw_ & 0377, RegisterOf(ea));
                else
                    WriteTranslated(";   PSW :   %03o -> %06o", psw_ & 0377, ea);
                WriteTraceText("\n");
                return;
            }
        }
    }

    void TwoOperands(const char* mnemonic, int src, int dst, int size)
    {
        Mnemonic(mnemonic);
        // Two statements fix the order: the source's words come first in memory, and its register
        // update must be noted before the destination is formatted.
        const int s = FormatOperand(src, size);
        WriteTraceText(", ");
        const int d = FormatSecondOperand(dst, size);
        TwoOperandComment(s, d, size);
    }

    const VM1_DisasmSource& source_;
    const bool diagnostic_;
    // r_[7] is the running fetch address; the other seven keep the values they were constructed
    // with.
    uint16_t r_[8];
    const uint16_t psw_;
    // By register number, the value after the first operand's autoincrement or autodecrement, or
    // -1 for none.
    int updates_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::string line_;
    int column_ = 0;
    bool entersCall_ = false;
};

}  // namespace

VM1_DisasmLine VM1_Disassemble(const VM1_DisasmSource& source, const VM1_Registers& regs, bool diagnostic)
{
    return VM1_Disassembler(source, regs, diagnostic).Run();
}

bool VM1_BusImageSource::IsReadable(uint16_t address) const
{
    return tables_.IsReadable(address);
}

bool VM1_BusImageSource::IsWritable(uint16_t address) const
{
    return tables_.IsWritable(address);
}

uint16_t VM1_BusImageSource::ImageWord(uint16_t address) const
{
    // Clearing bit 0 here keeps the interface's promise for odd addresses without relying on
    // ReadWord.
    return tables_.ReadWord(address & 0177776u);
}

uint8_t VM1_BusImageSource::ImageByte(uint16_t address) const
{
    return tables_.ReadByte(address);
}
