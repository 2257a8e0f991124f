/*
 * Recognises control sequences byte by byte by walking a tree of stages and calling the function
 * at the end of a match. AddSeq builds two trees, which all parsers share without a lock, so
 * sequences belong in place before another thread parses. Each parser keeps its own position,
 * depth and stored bytes; EscParser moves them on and Reset returns to the root or to an
 * interrupted sequence.
 */
#include "modules/terminal_module/VT_EscParser.h"

#include "modules/terminal_module/vt_terminal_engine.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

#include <atomic>
#include <deque>

namespace {

ParserStage gRoots[2];

// Nodes below the roots live for the whole run.
std::deque<ParserStage>& Nodes()
{
    // A deque does not move its elements when it grows at the end, so the stage pointers held in
    // the trees and parsers stay valid.
    static std::deque<ParserStage> nodes;
    return nodes;
}

ParserStage* NewStage()
{
    return &Nodes().emplace_back();
}

void WarnToErrorLog(const char* line, const char* source)
{
    LogMessage(line, 'W', source, 0);
}

std::atomic<VT_ParserWarningSink> gWarningSink{WarnToErrorLog};
std::atomic<int> gParsersCreated{0};

constexpr char kSourceName[] = "modules/terminal_module/VT_terminal";

void Warn(const char* line)
{
    gWarningSink.load()(line, kSourceName);
}

// Returns false in every case, so AddSeq can report and refuse in one statement.
bool Conflict(const char* sequence, const char* rule)
{
    Warn(FormatText("AddSeq-[%s]", sequence).c_str());
    Warn(rule);
    return false;
}

}  // namespace

// The result points into vElements and is invalid once AddSeq appends to that stage.
const ParserStage::Element* ParserStage::Find(uint8_t ch) const
{
    for (const Element& e : vElements)
        if (e.ch == ch)
            return &e;
    return nullptr;
}

ParserStage* EscParserRoot(int set)
{
    return &gRoots[set ? 1 : 0];
}

void SetParserWarningSink(VT_ParserWarningSink sink)
{
    gWarningSink = sink ? sink : WarnToErrorLog;
}

// Sequences share their common start, but a listed byte either ends one or leads on: after "[A",
// "[" is refused, and the reverse too. New stages are empty and cannot conflict, so a refused
// sequence leaves the tree unchanged.
bool AddSeq(int set, const char* sequence, VT_SeqFun fn)
{
    if (!sequence || !*sequence)
        return Conflict("", "=== NO AddSeq RETURN ===");
    ParserStage* stage = EscParserRoot(set);
    for (const char* p = sequence; *p; p++) {
        uint8_t b = uint8_t(*p);
        bool last = p[1] == 0;
        if (b == kVtAnyByte) {
            if (!last) {
                if (!stage->AnyByte.pNextStage)
                    stage->AnyByte.pNextStage = NewStage();
                stage = stage->AnyByte.pNextStage;
                continue;
            }
            if (stage->AnyByte.pNextStage)
                return Conflict(sequence, "[1:End]pStage->AnyByte.pNextStage != NULL");
            if (stage->AnyByte.SeqFun)
                return Conflict(sequence, "[1:End]pStage->AnyByte.SeqFun != NULL");
            stage->AnyByte.SeqFun = fn;
            return true;
        }
        const ParserStage::Element* found = stage->Find(b);
        if (last) {
            if (found)
                return Conflict(sequence, "[b:End]pStage->vElements[i].ch == ch");
            stage->vElements.push_back({b, nullptr, fn});
            return true;
        }
        if (found && !found->pNextStage)
            return Conflict(sequence, "[b:End]pStage->vElements[i].pNextStage == NULL");
        if (found) {
            stage = found->pNextStage;
        } else {
            ParserStage* next = NewStage();
            stage->vElements.push_back({b, next, nullptr});
            stage = next;
        }
    }
    return false;  // not reached: the loop returns at the last byte
}

VT_EscParserClass::VT_EscParserClass(VT_TerminalEngine* owner) : owner_(owner)
{
    int n = ++gParsersCreated;
    name_ = n == 1 ? std::string("EscParser") : FormatText("%s_%i", "EscParser", n);
    // Set before Reset, which takes the current stage from root_.
    root_ = pCurrStage = EscParserRoot(0);
    Reset();
}

void VT_EscParserClass::Reset()
{
    // Ends a control character that ran inside a sequence: the outer position returns and the
    // stored bytes are kept.
    if (saved_) {
        depth_ = savedDepth_;
        pCurrStage = savedStage_;
        saved_ = false;
        return;
    }
    for (uint8_t& cell : sequence_)
        cell = 0;
    stored_ = 0;
    depth_ = 0;
    pCurrStage = root_;
}

void VT_EscParserClass::SelectSet(int set)
{
    // If a function called for such a control character selects the set, the interrupted sequence
    // still finishes in the old one, as Reset restores its stage.
    root_ = pCurrStage = EscParserRoot(set);
}

void VT_EscParserClass::Store(uint8_t b)
{
    // Cell 0 is never written; bytes past the last cell are not kept.
    if (stored_ < kSequenceCells - 1)
        sequence_[++stored_] = b;
}

void VT_EscParserClass::EscParser(uint8_t b)
{
    // Outside a sequence, bytes from octal 40 (32) up are printed without a look at the tree.
    if (depth_ == 0 && b >= 040) {
        owner_->PutChar(b, true);
        return;
    }
    // Runs at most twice: the second pass starts at depth 0, where every path returns.
    for (;;) {
        if (const ParserStage::Element* e = pCurrStage->Find(b)) {
            if (e->SeqFun) {
                // Called before Reset, while the stored bytes are still there to read.
                e->SeqFun(owner_);
                Reset();
            } else if (e->pNextStage) {
                depth_++;
                pCurrStage = e->pNextStage;
            } else {
                // AddSeq makes such an element only when it is given a null function.
                Warn(FormatText("EscParser ch-[%i]", b).c_str());
                Warn("[b]pCurrStage->vElements[i].pNextStage == NULL");
                Reset();
            }
            return;
        }
        // Only bytes without an element of their own are stored, and before the call below, so its
        // function finds the last one too.
        Store(b);
        if (pCurrStage->AnyByte.SeqFun) {
            pCurrStage->AnyByte.SeqFun(owner_);
            Reset();
            return;
        }
        if (pCurrStage->AnyByte.pNextStage) {
            depth_++;
            pCurrStage = pCurrStage->AnyByte.pNextStage;
            return;
        }
        // An unexpected printable byte ends the sequence and is not shown. At depth 0 an unknown
        // control character is ignored, and Reset resumes a saved sequence.
        if (b >= 040 || depth_ == 0) {
            Reset();
            return;
        }
        // ESC, CAN and SUB abandon the open sequence instead of running inside it.
        if (b == 033 || b == 030 || b == 032) {
            Reset();
            return;
        }
        // A control character inside a sequence runs from the root; the open
        // sequence continues afterwards.
        savedStage_ = pCurrStage;
        savedDepth_ = depth_;
        saved_ = true;
        depth_ = 0;
        pCurrStage = root_;
    }
}
