/*
 * Checks the text, next address and call mark that VM1_Disassemble gives for chosen instructions.
 * The fixture holds a small memory image and fixed registers; Line stores the instruction words at
 * 001000 and returns the text, which the tests compare with a prefix plus columns built by Cols.
 * Most tests run a table of cases, and some then change access rights, registers or translations
 * for a few more lines. Googletest builds a new fixture for each test, so such changes do not
 * reach the next one. The last test reads from bus tables instead of the fixture's memory.
 */
#include "modules/cpu11_module/VM1_disasm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VM1_disasm_test_memory.h"
#include "sorvex/PDP11A16_classes.h"

namespace {

// Continuation lines of a comment start under its first line: 23 characters of kPrefix and 31 of
// the instruction column make 54.
const std::string kIndent(54, ' ');
// Instruction address and, in brackets, the PSW. It fits only lines decoded at 001000 with a PSW
// of 0, which is what Line and Regs provide.
const std::string kPrefix = "001000 [000000]        ";

// The instruction text padded to the comment column, then the comment; a line without comment ends at once.
std::string Cols(const std::string& instruction, const std::string& comment, int column = 31)
{
    if (comment.empty())
        return instruction + "\n";
    std::string line = instruction;
    // The larger of the two sizes is taken so that resize pads a short instruction but never cuts
    // one that already reaches past the column.
    line.resize(std::max<size_t>(line.size(), static_cast<size_t>(column)), ' ');
    line += comment;
    // Comments of several lines, as for RTI, bring their own final newline and must not get a
    // second one.
    if (line.back() != '\n')
        line += "\n";
    return line;
}

// R1 and R2 point at data, SP at a small stack, the instruction is at 001000.
class VM1_Disasm : public ::testing::Test {
protected:
    // The word at 002000 is 0123456, so its low byte reads 056 and its high byte 247. The words at
    // 000500 serve as a saved PC and PSW for returns. Those at 000014, 000030 and 000034 are the
    // vectors of BPT, EMT and TRAP, each a new PC followed by a new PSW.
    void SetUp() override
    {
        memory_.SetWords(02000, {0123456, 0007070});
        memory_.SetWords(0500, {0001234, 0000340});
        memory_.SetWords(014, {0014000, 0000341});
        memory_.SetWords(030, {0012345, 0000340, 0013000, 0});
    }
    // R2 is odd on purpose: through it a word operand must drop bit 0 and a byte operand must pick
    // the high byte. R5 holds 7, a value easily told apart when it is saved on the stack.
    VM1_Registers Regs() const { return {{0, 02000, 02001, 0, 0, 7, 0500, 01000}, 0}; }
    std::string Line(const std::vector<uint16_t>& words, bool diagnostic = false)
    {
        // Words go to successive even addresses from 001000. Nothing is cleared, so operand words
        // of an earlier case stay in memory behind a shorter one; a case must list every word its
        // expected text depends on.
        uint16_t a = 01000;
        for (uint16_t w : words) {
            memory_.SetWord(a, w);
            a = static_cast<uint16_t>(a + 2);
        }
        return VM1_Disassemble(memory_, Regs(), diagnostic).text;
    }

    TestMemory memory_;
};

// The instruction word comes first, then its operand words in memory order. The list must not be
// empty, since the failure messages print words[0].
struct TextCase {
    std::vector<uint16_t> words;
    std::string text;  // after the prefix
};

}  // namespace

TEST_F(VM1_Disasm, WholeLineOfAnImmediateMove)
{
    //                                            MOV   #512., R0 and 16 blanks to column 31
    EXPECT_EQ(Line({012700, 01000}),
              "001000 [000000]        MOV   #512., R0                ; 001002:001000 ->   R0  :000000\n");
    // Line has left both words in memory, so the same instruction is decoded again for its other
    // results. Two words from 001000 end at 001004.
    const VM1_DisasmLine line = VM1_Disassemble(memory_, Regs(), false);
    EXPECT_EQ(line.nextAddress, 01004);
    EXPECT_FALSE(line.entersCall);
}

TEST_F(VM1_Disasm, DiagnosticLineHasShortPrefixAndCommentAtColumn28)
{
    // The diagnostic prefix has 8 characters and no PSW, so the comment starts at position 36 of
    // the line instead of 54.
    EXPECT_EQ(Line({012700, 01000}, true),
              "001000: " + Cols("MOV   #512., R0", "; 001002:001000 ->   R0  :000000", 28));
}

TEST_F(VM1_Disasm, InstructionsWithoutOperandsAndMessages)
{
    // The low four bits of 0240 to 0277 select condition codes, and bit 020 chooses between
    // setting and clearing. One bit or all four have a name of their own; other sets print as a
    // binary mask, so 0243 gives BIC_PSW ^b0011 and 0275 gives BIS_PSW ^b1101. An empty set is NOP
    // when clearing, but a mask of zeros when setting.
    const TextCase cases[] = {
        {{0}, "HALT\n"},
        {{1}, "WAIT\n"},
        {{5}, "RESET\n"},
        {{07}, "000007 - Strange Opcode\n"},
        {{017}, "000017 - Strange Opcode\n"},
        {{077}, "000077 - Strange Opcode\n"},
        {{0210}, "000210 - Strange Opcode\n"},
        {{0227}, "000227 - Strange Opcode\n"},
        {{06500}, "006500 - Strange Opcode\n"},
        {{07000}, "007000 - Strange Opcode\n"},
        {{070000}, "070000 - Strange Opcode\n"},
        {{075000}, "075000 - Strange Opcode\n"},
        {{0106500}, "106500 - Strange Opcode\n"},
        {{0107777}, "107777 - Strange Opcode\n"},
        {{0170000}, "170000 - Strange Opcode\n"},
        {{0177777}, "177777 - Strange Opcode\n"},
        {{0230}, "000230 - SPL - Opcode not supported\n"},
        {{0237}, "000237 - SPL - Opcode not supported\n"},
        {{0240}, "NOP\n"},
        {{0241}, "CLC\n"},
        {{0242}, "CLV\n"},
        {{0244}, "CLZ\n"},
        {{0250}, "CLN\n"},
        {{0257}, "CCC\n"},
        {{0243}, "BIC_PSW ^b0011\n"},
        {{0260}, "BIS_PSW ^b0000\n"},
        {{0261}, "SEC\n"},
        {{0262}, "SEV\n"},
        {{0264}, "SEZ\n"},
        {{0270}, "SEN\n"},
        {{0275}, "BIS_PSW ^b1101\n"},
        {{0277}, "SCC\n"},
        {{06403}, "MARK  3\n"},
        {{06701}, "SXT   R1\n"},
        {{0100}, "JMP   R0\n"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the octal instruction word in the
    // message tells which case failed.
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];
}

TEST_F(VM1_Disasm, BranchTargets)
{
    // Offsets count words from the address after the instruction, 001002. 0777 holds -1 and so
    // branches to itself at 001000; 01003 gives 001002 + 6 = 001010; 0100200 holds -128, which is
    // 0400 bytes back, at 000402. The offset of SOB is unsigned and goes backwards: 2 words before
    // 001002 is 000776.
    const TextCase cases[] = {
        {{0777}, "BR    001000\n"},    {{01003}, "BNE   001010\n"},
        {{01400}, "BEQ   001002\n"},   {{03401}, "BLE   001004\n"},
        {{0100200}, "BPL   000402\n"}, {{0101400}, "BLOS  001002\n"},
        {{0103777}, "BCS   001000\n"}, {{077102}, Cols("SOB   R1, 000776", ";   R1  :002000")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];
}

TEST_F(VM1_Disasm, SingleOperands)
{
    // Comments show the effective address and what it holds before the instruction runs; an
    // unreadable address leaves blanks as wide as a word. Deferred modes go one step further:
    // @(R1)+ reads 123456 at 002000 and shows the word at that address. Relative addresses wrap at
    // 16 bits: for NEG, 001004 + 0177000 becomes 000004.
    const TextCase cases[] = {
        {{05003}, Cols("CLR   R3", ";   R3  :000000")},
        {{0301}, Cols("SWAB  R1", ";   R1  :002000")},
        {{05011}, Cols("CLR   (R1)", "; 002000:123456")},
        {{05012}, Cols("CLR   (R2)", "; 002000:123456")},  // word addresses are even
        {{0105011}, Cols("CLRB  (R1)", "; 002000:   056")},
        {{0105012}, Cols("CLRB  (R2)", "; 002001:   247")},
        {{0105342}, Cols("DECB  -(R2)", "; 002000:   056")},  // byte autodecrement: R2 - 1
        {{0105746}, Cols("TSTB  -(SP)", "; 000476:   000")},  // of SP: SP - 2
        {{0105001}, Cols("CLRB  R1", ";   R1  :   000")},
        {{05737, 0160000}, Cols("TST   @#160000", "; 160000:      ")},
        {{0105737, 0160000}, Cols("TSTB  @#160000", "; 160000:      ")},
        {{06221}, Cols("ASR   (R1)+", "; 002000:123456")},
        {{05231}, Cols("INC   @(R1)+", "; 123456:000000")},
        {{05561, 2}, Cols("ADC   2(R1)", "; 002002:007070")},
        {{05671, 0}, Cols("SBC   @(R1)", "; 123456:000000")},
        {{05467, 0177000}, Cols("NEG   000004", "; 000004:000000")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];
}

TEST_F(VM1_Disasm, TwoOperandsAndTheirComments)
{
    // Immediates below 8 print as one digit, larger ones in decimal with a point, and the upper
    // half as negative: 0177770 is #-8. The source is worked out first, so the destination sees a
    // register already stepped: (R1)+ twice reads 002000, then 002002. Byte operands through SP
    // still step by 2, from 000500 to 000502. An absolute source address prints six digits, a
    // destination drops leading zeros. Storing to @#1000 shows 010037, the instruction itself.
    const TextCase cases[] = {
        {{012700, 0177777}, Cols("MOV   #-1, R0", "; 001002:177777 ->   R0  :000000")},
        {{012700, 7}, Cols("MOV   #7, R0", "; 001002:000007 ->   R0  :000000")},
        {{012700, 010}, Cols("MOV   #8., R0", "; 001002:000010 ->   R0  :000000")},
        {{012700, 0177770}, Cols("MOV   #-8., R0", "; 001002:177770 ->   R0  :000000")},
        {{062121}, Cols("ADD   (R1)+, (R1)+", "; 002000:123456 -> 002002:007070")},
        {{014141}, Cols("MOV   -(R1), -(R1)", "; 001776:000000 -> 001774:000000")},
        {{0122121}, Cols("CMPB  (R1)+, (R1)+", "; 002000:   056 -> 002001:   247")},
        {{0132626}, Cols("BITB  (SP)+, (SP)+", "; 000500:   234 -> 000502:   340")},
        {{016162, 4, 0177770}, Cols("MOV   4(R1), -8.(R2)", "; 002004:000000 -> 001770:000000")},
        {{016700, 0100}, Cols("MOV   001104, R0", "; 001104:000000 ->   R0  :000000")},
        {{017100, 0}, Cols("MOV   @(R1), R0", "; 123456:000000 ->   R0  :000000")},
        {{017700, 010}, Cols("MOV   @8.(PC), R0", "; 000000:000000 ->   R0  :000000")},
        {{013100}, Cols("MOV   @(R1)+, R0", "; 123456:000000 ->   R0  :000000")},
        {{015500}, Cols("MOV   @-(R5), R0", "; 000000:000000 ->   R0  :000000")},
        {{014100}, Cols("MOV   -(R1), R0", "; 001776:000000 ->   R0  :000000")},
        {{010037, 01000}, Cols("MOV   R0, @#1000", ";   R0  :000000 -> 001000:010037")},
        {{010011}, Cols("MOV   R0, (R1)", ";   R0  :000000 -> 002000:123456")},
        {{010001}, Cols("MOV   R0, R1", ";   R0  :000000 ->   R1  :002000")},
        {{013700, 0170000}, Cols("MOV   @#170000, R0", "; 170000:       ->   R0  :000000")},
        {{010037, 0170000}, Cols("MOV   R0, @#170000", ";   R0  :000000 -> 170000:")},
        {{013737, 02000, 0170000}, Cols("MOV   @#002000, @#170000", "; 002000:123456 -> 170000:")},
        {{013737, 0170000, 02000}, Cols("MOV   @#170000, @#2000", "; 170000:       -> 002000:123456")},
        {{020127, 5}, Cols("CMP   R1, #5", ";   R1  :002000 -> 001002:000005")},
        {{030201}, Cols("BIT   R2, R1", ";   R2  :002001 ->   R1  :002000")},
        {{0140201}, Cols("BICB  R2, R1", ";   R2  :   001 ->   R1  :   000")},
        {{0150011}, Cols("BISB  R0, (R1)", ";   R0  :   000 -> 002000:   056")},
        {{0160100}, Cols("SUB   R1, R0", ";   R1  :002000 ->   R0  :000000")},
        {{041100}, Cols("BIC   (R1), R0", "; 002000:123456 ->   R0  :000000")},
        {{051100}, Cols("BIS   (R1), R0", "; 002000:123456 ->   R0  :000000")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];
}

TEST_F(VM1_Disasm, ByteMovesAndTheConsoleCharacter)
{
    // Unlike MOV, a byte move gives only the address or register of its destination, not the old
    // contents. Blanks after the register name belong to the expected text and differ with the
    // source: a readable memory byte leaves two of them, a register or an unreadable byte none.
    const TextCase cases[] = {
        {{0111200}, Cols("MOVB  (R2), R0", "; 002001:   247 ->   R0  ")},
        {{0114200}, Cols("MOVB  -(R2), R0", "; 002000:   056 ->   R0  ")},
        {{0110001}, Cols("MOVB  R0, R1", ";   R0  :   000 ->   R1")},
        {{0113700, 0170000}, Cols("MOVB  @#170000, R0", "; 170000:       ->   R0")},
        {{0113737, 0170000, 02000}, Cols("MOVB  @#170000, @#2000", "; 170000:       -> 002000")},
        {{0110011}, Cols("MOVB  R0, (R1)", ";   R0  :   000 -> 002000")},
        {{0111111}, Cols("MOVB  (R1), (R1)", "; 002000:   056 -> 002000")},
        {{0112626}, Cols("MOVB  (SP)+, (SP)+", "; 000500:   234 -> 000502")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];

    // The character appears for a write to 177566 and a read from 177562. The byte at 177562 has
    // to be made readable first, or there would be no value to show as a character.
    memory_.SetAccess(0177562, true, false);
    memory_.SetByte(0177562, 'B');
    VM1_Registers regs = Regs();
    regs.r[1] = 'A';
    memory_.SetWords(01000, {0110137, 0177566});
    EXPECT_EQ(VM1_Disassemble(memory_, regs, false).text,
              kPrefix + Cols("MOVB  R1, @#177566", ";   R1  :   101 -> 177566    'A'"));
    regs.r[1] = ' ';
    EXPECT_EQ(VM1_Disassemble(memory_, regs, false).text,
              kPrefix + Cols("MOVB  R1, @#177566", ";   R1  :   040 -> 177566"))
        << "a blank gets no character";
    EXPECT_EQ(Line({0113700, 0177562}), kPrefix + Cols("MOVB  @#177562, R0", "; 177562:   102 ->   R0      'B'"));
}

TEST_F(VM1_Disasm, ProgramControl)
{
    // A jump shows the address it goes to, not the word stored there. JSR shows the old link
    // register and the slot it is saved in, SP - 2 = 000476; with R7 as link it prints as CALL,
    // and the saved value is the return address 001004. RTI and RTT take two words from the stack
    // and so need a second comment line, where the PSW appears as a byte.
    const TextCase cases[] = {
        {{0137, 02000}, Cols("JMP   @#002000", ";        002000 ->   PC")},
        {{0137, 0170000}, Cols("JMP   @#170000", ";        170000 -- No memory..")},
        {{0167, 0100}, Cols("JMP   001104", ";        001104 ->   PC")},
        {{0111}, Cols("JMP   (R1)", ";        002000 ->   PC")},
        {{0205}, Cols("RTS   R5", "; 000500:001234 ->   R5  ")},
        {{0207}, Cols("RETURN", "; 000500:001234 ->   R7  ")},
        {{04537, 02000}, Cols("JSR   R5, @#002000", ";   R5  :000007 -> 000476")},
        {{04737, 02000}, Cols("CALL  @#002000", ";   R7  :001004 -> 000476")},
        {{04767, 0100}, Cols("CALL  001104", ";   R7  :001004 -> 000476")},
        {{074111}, Cols("XOR   R1, (R1)", ";   R1  :002000 -> 002000:123456")},
        {{074102}, Cols("XOR   R1, R2", ";   R1  :002000 ->   R2  :002001")},
        {{074137, 0170000}, Cols("XOR   R1, @#170000", ";   R1  :002000 -> 170000:")},
        {{0106427, 0340}, Cols("MTPS  #224.", "; 001002:   340 ->   PSW :000000")},
        {{0106401}, Cols("MTPS  R1", ";   R1  :   000 ->   PSW :000000")},
        {{0106437, 0170000}, Cols("MTPS  @#170000", "; 170000:       ->   PSW :000000")},
        {{0106700}, Cols("MFPS  R0", ";   PSW :   000 ->   R0")},
        {{0106711}, Cols("MFPS  (R1)", ";   PSW :   000 -> 002000")},
        {{02}, Cols("RTI", "; 000500:001234 ->   PC\n" + kIndent + "; 000502:   340 ->   PSW\n")},
        {{06}, Cols("RTT", "; 000500:001234 ->   PC\n" + kIndent + "; 000502:   340 ->   PSW\n")},
        {{010}, Cols("START", "; 177674:       ->   PC\n" + kIndent + "; 177676:       ->   PSW\n")},
        {{016}, Cols("STEP", "; 177674:       ->   PC\n" + kIndent + "; 177676:       ->   PSW\n")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Line(c.words), kPrefix + c.text) << std::oct << c.words[0];

    // Once the two words are readable, START shows their values where it showed blanks above. Here
    // the PSW appears as a full word, 000340, and not as a byte as for RTI.
    memory_.SetAccess(0177674, true, true);
    memory_.SetAccess(0177676, true, true);
    memory_.SetWords(0177674, {0140000, 0340});
    EXPECT_EQ(Line({012}),
              kPrefix + Cols("START", "; 177674:140000 ->   PC\n" + kIndent + "; 177676:000340 ->   PSW\n"));
}

TEST_F(VM1_Disasm, TrapFrames)
{
    // EMT prints its number in octal and TRAP in decimal with a point: 0104017 is EMT 17, 0104410
    // is TRAP 8. The frame lines follow the order of the pushes, PSW to 000476 and then PC to
    // 000474, each with the slot's old contents; the two vector words come after them.
    const std::string emt = "EMT   17";
    EXPECT_EQ(Line({0104017}),
              kPrefix +
                  Cols(emt, ";   PSW :000000 -> 000476:000000\n" + kIndent + ";   PC  :001002 -> 000474:000000\n" +
                                kIndent + "; 000030:012345 ->   PC\n" + kIndent + "; 000032:   340 ->   PSW\n"));
    EXPECT_EQ(Line({0104410}),
              kPrefix + Cols("TRAP  8.", ";   PSW :000000 -> 000476:000000\n" + kIndent +
                                             ";   PC  :001002 -> 000474:000000\n" + kIndent +
                                             "; 000034:013000 ->   PC\n" + kIndent + "; 000036:   000 ->   PSW\n"));
    EXPECT_EQ(Line({03}),
              kPrefix +
                  Cols("BPT", ";   PSW :000000 -> 000476:000000\n" + kIndent + ";   PC  :001002 -> 000474:000000\n" +
                                  kIndent + "; 000014:014000 ->   PC\n" + kIndent + "; 000016:   341 ->   PSW\n"));
    EXPECT_TRUE(VM1_Disassemble(memory_, Regs(), false).entersCall == false) << "BPT is no call";

    // A read-only stack slot ends the comment after its line; an absent one says so.
    VM1_Registers regs = Regs();
    // The first push goes to SP - 2, so this SP aims the PSW at 160000, which can be read but not
    // written.
    regs.r[6] = 0160002;
    memory_.SetAccess(0160000, true, false);
    memory_.SetWord(01000, 0104400);
    EXPECT_EQ(VM1_Disassemble(memory_, regs, false).text,
              kPrefix + Cols("TRAP  0.", ";   PSW :000000 -> 160000: Read only..\n"));
    regs.r[6] = 0160004;
    EXPECT_EQ(VM1_Disassemble(memory_, regs, false).text,
              kPrefix + Cols("TRAP  0.", ";   PSW :000000 -> 160002: No memory..\n"));
    // IOT through an absent vector ends at the new PC.
    regs.r[6] = 0160004;
    // Both slots must be writable now, 160000 having been read-only since the first step;
    // otherwise the comment would end at the stack and not reach the vector.
    memory_.SetAccess(0160002, true, true);
    memory_.SetAccess(0160000, true, true);
    memory_.SetAccess(020, false, false);
    memory_.SetWord(01000, 04);
    EXPECT_EQ(VM1_Disassemble(memory_, regs, false).text,
              kPrefix + Cols("IOT", ";   PSW :000000 -> 160002:000000\n" + kIndent +
                                        ";   PC  :001002 -> 160000:000000\n" + kIndent + "; 000020:       ->   PC\n"));
}

TEST_F(VM1_Disasm, CallsAndTrapsAreMarked)
{
    // The second word is the absolute address for the two JSR forms here and for JMP below; the
    // one-word instructions do not use it. BPT belongs to the unmarked group although it pushes a
    // frame as EMT and TRAP do.
    for (uint16_t op : {04537, 04737, 0104017, 0104410}) {
        memory_.SetWords(01000, {op, 02000});
        EXPECT_TRUE(VM1_Disassemble(memory_, Regs(), false).entersCall) << std::oct << op;
    }
    for (uint16_t op : {0137, 0205, 03, 0777}) {
        memory_.SetWords(01000, {op, 02000});
        EXPECT_FALSE(VM1_Disassemble(memory_, Regs(), false).entersCall) << std::oct << op;
    }
}

TEST_F(VM1_Disasm, TranslatedTextsKeepTheirConversions)
{
    // The first entry replaces only the words inside a comment, so the dashes and dots around them
    // stay. The second replaces a whole format and keeps its %06o, which still prints the opcode.
    // The third changes the conversions, and the CLR line below must therefore come out in its
    // usual form.
    memory_.SetTranslation("No memory", "Нет памяти");
    memory_.SetTranslation("%06o - Strange Opcode\n", "%06o - Странный код\n");
    memory_.SetTranslation("; %06o:%06o", "; %s:%s");  // a broken translation is not used
    EXPECT_EQ(Line({0137, 0170000}), kPrefix + Cols("JMP   @#170000", ";        170000 -- Нет памяти.."));
    EXPECT_EQ(Line({07}), kPrefix + "000007 - Странный код\n");
    EXPECT_EQ(Line({05011}), kPrefix + Cols("CLR   (R1)", "; 002000:123456"));
}

TEST(VM1_DisasmBusImage, ReadsTheBusTablesAsTheyAre)
{
    // Access is granted byte by byte, and just the four bytes of the instruction become readable.
    // No write access is given, which is why IsWritable is false below although WriteWord has
    // stored the words.
    BusAddressTables tables;
    for (uint32_t a = 01000; a < 01004; ++a)
        tables.SetReadable(a, true);
    tables.WriteWord(01000, 012700);
    tables.WriteWord(01002, 01000);
    const VM1_BusImageSource image(tables);
    // The word 001000 at 001002 has a low byte of 0 and a high byte of 2, so the odd address gives
    // the whole word or 02, depending on the call.
    EXPECT_EQ(image.ImageWord(01003), 01000) << "bit 0 of a word address is ignored";
    EXPECT_EQ(image.ImageByte(01003), 02);
    EXPECT_FALSE(image.IsWritable(01000));
    // A PSW other than 0 shows that the bracketed field follows the registers; the diagnostic line
    // leaves it out. kPrefix does not fit here, as it contains a PSW of 0.
    const VM1_Registers regs{{0, 0, 0, 0, 0, 0, 0, 01000}, 0340};
    EXPECT_EQ(VM1_Disassemble(image, regs, false).text,
              "001000 [000340]        " + Cols("MOV   #512., R0", "; 001002:001000 ->   R0  :000000"));
    EXPECT_EQ(VM1_Disassemble(image, regs, true).text,
              "001000: " + Cols("MOV   #512., R0", "; 001002:001000 ->   R0  :000000", 28));
}
