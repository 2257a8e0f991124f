// The terminal's escape-sequence parser: control functions are byte strings
// registered in two tries (one per command set), shared by all terminals; each
// parser keeps only its own position in the trie of its active set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VT_TerminalEngine;

// Handler of a complete control function.
using VT_SeqFun = void (*)(VT_TerminalEngine*);

// One node of a trie.
class ParserStage {
public:
    struct Element {
        uint8_t ch;
        ParserStage* pNextStage;
        VT_SeqFun SeqFun;
    };
    struct Wildcard {
        ParserStage* pNextStage = nullptr;
        VT_SeqFun SeqFun = nullptr;
    };

    virtual ~ParserStage() = default;

    // The element selected by ch, searched in the order of registration; or none.
    const Element* Find(uint8_t ch) const;

    std::vector<Element> vElements;
    Wildcard AnyByte;  // taken by any byte that matches no element
};

// In a registered sequence this byte stands for "any byte".
inline constexpr uint8_t kVtAnyByte = 001;

// The root of command set 0 or 1.
ParserStage* EscParserRoot(int set);

// Registers a zero-terminated sequence in the trie of a set. False (and two
// warning lines) on a conflict: an empty sequence, a sequence that is a prefix of
// a registered one or has one as its prefix, or a second handler for the same one.
bool AddSeq(int set, const char* sequence, VT_SeqFun fn);

// Where parser warnings go (the program's error log; tests capture them).
using VT_ParserWarningSink = void (*)(const char* line, const char* source);
void SetParserWarningSink(VT_ParserWarningSink sink);

class VT_EscParserClass {
public:
    static constexpr int kSequenceCells = 64;

    explicit VT_EscParserClass(VT_TerminalEngine* owner);
    virtual ~VT_EscParserClass() = default;
    VT_EscParserClass(const VT_EscParserClass&) = delete;
    VT_EscParserClass& operator=(const VT_EscParserClass&) = delete;

    // Feeds one received byte.
    void EscParser(uint8_t b);
    // Ends the open sequence, or resumes one set aside for a control character.
    void Reset();
    // Makes a command set active; the parser then stands at its root.
    void SelectSet(int set);
    int ActiveSet() const { return root_ == EscParserRoot(1) ? 1 : 0; }

    // Byte stored in a cell of the sequence buffer (cell 1 is the first).
    uint8_t StoredByte(int cell) const { return sequence_[cell]; }
    int StoredCount() const { return stored_; }
    int Depth() const { return depth_; }
    const char* GetName() const { return name_.c_str(); }

private:
    void Store(uint8_t b);

    std::string name_;
    VT_TerminalEngine* owner_;
    uint8_t sequence_[kSequenceCells] = {};
    int stored_ = 0;
    ParserStage* pCurrStage;
    ParserStage* root_;
    int depth_ = 0;
    bool saved_ = false;
    int savedDepth_ = 0;
    ParserStage* savedStage_ = nullptr;
};
