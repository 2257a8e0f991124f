// 1801VM1 instruction trace: writes the disassembled line of every traced instruction to the
// processor's "DisAsm" output, after the processor's pending trace text (banners and trap lines),
// and folds repeated loops into one summary line. Runs on the emulation thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "modules/cpu11_module/VM1_disasm.h"

// What the tracer needs of its processor besides the memory image: the "DisAsm" output and the
// pending trace text, taken (and emptied) under the processor's own lock.
class VM1_TraceOutput {
public:
    virtual ~VM1_TraceOutput() = default;
    virtual void WriteDisAsm(const char* text) = 0;
    virtual std::string TakePendingTrace() = 0;
};

// The processor's state at the instruction about to be traced.
struct VM1_TraceInput {
    VM1_Registers regs;             // R7 = the instruction's address
    int maxLoopCommandsToHide;      // 0 turns folding off
    bool stepMode;                  // every instruction is written
    int faultNesting;               // bus errors that failed while being reported
    uint16_t lastFaultInstruction;  // address of the instruction of the last bus error
};

class VM1_Tracer {
public:
    explicit VM1_Tracer(VM1_TraceOutput& output) : output_(output) {}

    // Writes the pending text and the line of the instruction at input.regs.r[7] (or folds it).
    void TraceInstruction(const VM1_DisasmSource& image, const VM1_TraceInput& input);
    // The line of the faulting or reserved instruction for "DebugOut" ("%06o: " prefix, comment at
    // column 28); empty when its address is unreadable. Ends a fold like a traced instruction.
    std::string DiagnosticLine(const VM1_DisasmSource& image, const VM1_TraceInput& input);

    // Interrupt entry: the next instruction is expected outside the flow, like after JSR, EMT, TRAP.
    void MarkInterruptEntry() { callOrInterrupt_ = true; }
    bool FollowsCallOrInterrupt() const { return callOrInterrupt_; }

    // The first instruction outside the trace window: the folded and pending text, then the window line.
    void LeaveWindow();

private:
    std::string Trace(const VM1_DisasmSource& image, const VM1_TraceInput& input, bool diagnostic);
    void DetectLoop(const VM1_DisasmSource& image, uint16_t pc);
    void LookUpLoopStart(uint16_t pc);
    void CloseFold(const VM1_DisasmSource& image);
    void WritePending(const VM1_DisasmSource& image, const VM1_TraceInput& input, const std::string& text);
    void Banner(const VM1_DisasmSource& image, int lines);
    void WriteFoldBuffer();
    void ReplaceHistoryByLoopCopy();

    VM1_TraceOutput& output_;

    std::deque<uint16_t> history_;   // traced since the last backward jump, increasing
    std::deque<uint16_t> loopCopy_;  // traced while folding
    int historyLength_ = 0;          // the history's length when this trace began
    int loopStart_ = -1;
    int stepCounter_ = 0;
    uint16_t lastTraced_ = 0;
    int loopCount_ = -1;
    uint16_t loopEnd_ = 0;
    uint16_t nextAddress_ = 0;
    std::string foldBuffer_;
    bool folding_ = false;
    bool callOrInterrupt_ = false;
    int busErrorRepeats_ = 0;
};
