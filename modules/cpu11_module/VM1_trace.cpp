/*
 * Turns each instruction about to run into a line of text and hides the repeated passes of a loop
 * behind a count. Both public entry points go through Trace, which takes the pending text, lets
 * DetectLoop compare the PC with the history, closes a fold that has ended, then records and
 * disassembles the instruction. The first pass of a loop is written and kept in history_. Later
 * passes gather in foldBuffer_ and loopCopy_, which are dropped when the loop starts over and
 * written out when a pass breaks off.
 */
#include "modules/cpu11_module/VM1_trace.h"

#include <algorithm>

#include "sorvex/string_format.h"

namespace {
constexpr uint16_t kBusErrorVector = 004;
constexpr int kMaxRepeatedReports = 3;
}  // namespace

void VM1_Tracer::TraceInstruction(const VM1_DisasmSource& image, const VM1_TraceInput& input)
{
    const std::string line = Trace(image, input, false);
    if (line.empty())
        return;
    if (folding_)
        foldBuffer_ += line;
    else
        output_.WriteDisAsm(line.c_str());
}

std::string VM1_Tracer::DiagnosticLine(const VM1_DisasmSource& image, const VM1_TraceInput& input)
{
    return Trace(image, input, true);
}

std::string VM1_Tracer::Trace(const VM1_DisasmSource& image, const VM1_TraceInput& input, bool diagnostic)
{
    const uint16_t pc = input.regs.r[7];
    const std::string pending = output_.TakePendingTrace();
    folding_ = false;
    // Taken before DetectLoop, which may cut the history's tail: the banner that CloseFold then
    // writes still counts the whole loop.
    historyLength_ = static_cast<int>(history_.size());
    if (!diagnostic && input.maxLoopCommandsToHide != 0 && !input.stepMode)
        DetectLoop(image, pc);

    if (!folding_ || !pending.empty()) {
        CloseFold(image);
        if (!pending.empty())
            WritePending(image, input, pending);
    }

    // Set even for an unreadable address, because WritePending checks at the next call whether the
    // previous instruction could be read.
    lastTraced_ = pc;
    if (!image.IsReadable(pc)) {
        if (!diagnostic)
            nextAddress_ = pc;
        return {};
    }
    if (folding_) {
        loopCopy_.push_back(pc);
    } else {
        history_.push_back(pc);
        // A loop longer than the limit is not folded, since its start has left the history before
        // the jump back. Without the max, a negative limit would become a huge size_t and nothing
        // would be trimmed.
        while (history_.size() > static_cast<size_t>(std::max(input.maxLoopCommandsToHide, 0)))
            history_.pop_front();
    }
    callOrInterrupt_ = false;

    const VM1_DisasmLine decoded = VM1_Disassemble(image, input.regs, diagnostic);
    callOrInterrupt_ = decoded.entersCall;
    if (diagnostic)
        return decoded.text;
    std::string line = (pc != nextAddress_) ? "\n" : "";  // an empty line marks every jump
    nextAddress_ = decoded.nextAddress;
    return line + decoded.text;
}

void VM1_Tracer::DetectLoop(const VM1_DisasmSource& image, uint16_t pc)
{
    size_t i = 0;
    for (; i < history_.size(); ++i) {
        if (history_[i] == pc)
            break;
        // The history is increasing, so a larger address means that pc was not recorded. With
        // 1000, 1002, 1006 and a jump to 1004, 1006 is dropped and Trace appends 1004, which keeps
        // the order.
        if (history_[i] > pc) {
            history_.erase(history_.begin() + static_cast<long>(i), history_.end());
            return;
        }
    }
    if (i == history_.size())
        return;

    const int found = static_cast<int>(i);
    folding_ = true;
    if (history_.back() == lastTraced_) {
        // The previous instruction was recorded: the program has just jumped back.
        stepCounter_ = 0;
        loopEnd_ = lastTraced_;
        // loopCount_ holds the folded passes, including the one now beginning: 1 at the first jump
        // back, 2 at the second. Banner adds 1 for the pass that was written.
        if (loopStart_ < 0) {
            loopStart_ = found;
            loopCount_ = 1;
        } else if (found == loopStart_) {
            ++loopCount_;
        } else {
            // A jump back to another place.
            if (--loopCount_ > 0) {
                Banner(image, historyLength_ - loopStart_);
                history_.clear();
            } else {
                WriteFoldBuffer();
                ReplaceHistoryByLoopCopy();
            }
            LookUpLoopStart(pc);
        }
        foldBuffer_.clear();
        loopCopy_.clear();
        return;
    }

    // The previous instruction was folded: does this pass follow the recorded loop?
    ++stepCounter_;
    int expected = loopStart_ + stepCounter_;
    if (found == loopStart_) {
        const auto last = std::find(history_.begin(), history_.end(), lastTraced_);
        expected = static_cast<int>(last - history_.begin()) + 1;
    }
    if (loopStart_ < 0)
        return;
    if (expected < static_cast<int>(history_.size()) && history_[static_cast<size_t>(expected)] == pc)
        return;
    // The program left the loop.
    --loopCount_;
    stepCounter_ = 0;
    if (loopCount_ > 0)
        Banner(image, historyLength_ - loopStart_);
    WriteFoldBuffer();
    ReplaceHistoryByLoopCopy();
    LookUpLoopStart(pc);
}

// If pc is in the history as it now stands, folding goes on with a new loop counted from 1.
// Otherwise it stops, and -1 tells CloseFold that no loop is open.
void VM1_Tracer::LookUpLoopStart(uint16_t pc)
{
    const auto at = std::find(history_.begin(), history_.end(), pc);
    if (at != history_.end()) {
        loopStart_ = static_cast<int>(at - history_.begin());
        loopCount_ = 1;
    } else {
        loopStart_ = -1;
        loopCount_ = -1;
        folding_ = false;
    }
}

// Ends a folded loop: the banner for its complete passes and the lines of a pass cut short.
void VM1_Tracer::CloseFold(const VM1_DisasmSource& image)
{
    if (loopCount_ <= 0)
        return;
    // A fold that stopped at loopEnd_ ran its last pass in full and needs only the banner.
    // Otherwise that pass leaves the count and its lines are written: with 3 folded passes, the
    // third cut short, the banner says 3 loops (one written, two folded) and the partial lines
    // follow.
    if (lastTraced_ != loopEnd_) {
        if (--loopCount_ > 0)
            Banner(image, historyLength_ - loopStart_);
        WriteFoldBuffer();
        ReplaceHistoryByLoopCopy();
    } else {
        Banner(image, historyLength_ - loopStart_);
        history_.clear();
    }
    loopStart_ = -1;
    loopCount_ = -1;
    foldBuffer_.clear();
    loopCopy_.clear();
}

// A bus error that repeats at the same unreadable instruction, or nested faults, are reported only a few
// times, so a runaway program does not flood the trace.
void VM1_Tracer::WritePending(const VM1_DisasmSource& image, const VM1_TraceInput& input, const std::string& text)
{
    const uint16_t pc = input.regs.r[7];
    bool write;
    if (pc == image.ImageWord(kBusErrorVector) && !image.IsReadable(lastTraced_) &&
        lastTraced_ == input.lastFaultInstruction) {
        // Compared before it is raised, so counts 0, 1 and 2 are written and later repeats dropped
        // until a different report resets the counter.
        write = busErrorRepeats_++ < kMaxRepeatedReports;
    } else {
        busErrorRepeats_ = 0;
        write = input.faultNesting < kMaxRepeatedReports;
    }
    folding_ = false;
    history_.clear();
    loopCopy_.clear();
    if (write)
        output_.WriteDisAsm(text.c_str());
}

void VM1_Tracer::Banner(const VM1_DisasmSource& image, int lines)
{
    const char* key = "\n^^^ Last [%i] lines [%i] loops ^^^\n\n";
    output_.WriteDisAsm(FormatText(SafeTranslation(key, image.Translate(key)), lines, loopCount_ + 1).c_str());
}

void VM1_Tracer::WriteFoldBuffer()
{
    if (!foldBuffer_.empty())
        output_.WriteDisAsm(foldBuffer_.c_str());
    foldBuffer_.clear();
}

void VM1_Tracer::ReplaceHistoryByLoopCopy()
{
    history_ = std::move(loopCopy_);
    loopCopy_.clear();
    historyLength_ = static_cast<int>(history_.size());
}

void VM1_Tracer::LeaveWindow()
{
    WriteFoldBuffer();
    const std::string text = output_.TakePendingTrace();
    if (!text.empty())
        output_.WriteDisAsm(text.c_str());
    output_.WriteDisAsm("\n~~~~~~~~~~~~~~~~ Out of DisAsm Window ~~~~~~~~~~~~~~~~~\n");
}
