// The two command sets of the terminal: set 0 holds the VT52 escape sequences
// and the usual control characters, set 1 single-byte control characters only.
#include "modules/terminal_module/vt_terminal_engine.h"

namespace {

using T = VT_TerminalEngine;

// Ties the bytes of a command to its action within one set; the sequence ends at its NUL, so it
// cannot contain a zero byte.
struct Command {
    int set;
    const char* sequence;
    VT_SeqFun fn;
};

// The same byte can act differently in the two sets: 010 steps the cursor left in set 0 but homes
// it in set 1, where 032 steps left. ESC E leads from set 0 to set 1 and 027 leads back, so the
// host needs both entries to switch. Keep the escapes octal: they end after three digits, while a
// hex escape would swallow a following letter A to F. After ESC Y the two \001 hold the places of
// the row and column bytes that DirectCursorAddress reads back.
const Command kCommands[] = {
    {0, "\005", [](T* t) { t->SendAnswerback(); }},
    {0, "\007", [](T* t) { t->Bell(); }},
    {1, "\007", [](T* t) { t->Bell(); }},
    {0, "\010", [](T* t) { t->CursorLeftWrap(); }},
    {1, "\010", [](T* t) { t->CursorHome(); }},
    {0, "\011", [](T* t) { t->Tabulation(); }},
    {0, "\012", [](T* t) { t->LineFeed(); }},
    {1, "\012", [](T* t) { t->LineFeed(); }},
    {0, "\013", [](T* t) { t->InsertString(t->settings.vtString); }},
    {1, "\013", [](T* t) { t->EraseToEndOfLine(); }},
    {0, "\014", [](T* t) { t->InsertString(t->settings.ffString); }},
    {0, "\015", [](T* t) { t->CarriageReturn(); }},
    {1, "\015", [](T* t) { t->CarriageReturn(); }},
    {0, "\016", [](T* t) { t->SetRussian(true); }},
    {1, "\016", [](T* t) { t->SetRussian(true); }},
    {0, "\017", [](T* t) { t->SetRussian(false); }},
    {1, "\017", [](T* t) { t->SetRussian(false); }},
    {1, "\022", [](T* t) { t->RollUp(); }},
    {1, "\023", [](T* t) { t->InsertBlank(); }},
    {1, "\024", [](T* t) { t->DeleteChar(); }},
    {1, "\025", [](T* t) { t->CarriageReturnLineFeed(); }},
    {1, "\026", [](T* t) { t->RollDown(); }},
    {1, "\027", [](T* t) { t->SelectSet(0); }},
    {1, "\031", [](T* t) { t->CursorRightWrap(); }},
    {1, "\032", [](T* t) { t->CursorLeftWrap(); }},
    {1, "\034", [](T* t) { t->CursorUp(); }},
    {1, "\035", [](T* t) { t->CursorDown(); }},
    {1, "\037", [](T* t) { t->EraseToEndOfScreen(); }},
    {0, "\033=", [](T* t) { t->SetKeypadMode(true); }},
    {0, "\033>", [](T* t) { t->SetKeypadMode(false); }},
    {0, "\033[", [](T* t) { t->HoldOn(); }},
    {0, "\033\\", [](T* t) { t->HoldOff(); }},
    {0, "\033A", [](T* t) { t->CursorUp(); }},
    {0, "\033B", [](T* t) { t->CursorDown(); }},
    {0, "\033C", [](T* t) { t->CursorRightWrap(); }},
    {0, "\033D", [](T* t) { t->CursorLeftWrap(); }},
    {0, "\033E", [](T* t) { t->SelectSet(1); }},
    {0, "\033F", [](T* t) { t->SetGraphics(true); }},
    {0, "\033G", [](T* t) { t->SetGraphics(false); }},
    {0, "\033H", [](T* t) { t->CursorHome(); }},
    {0, "\033I", [](T* t) { t->ReverseLineFeed(); }},
    {0, "\033J", [](T* t) { t->EraseToEndOfScreen(); }},
    {0, "\033K", [](T* t) { t->EraseToEndOfLine(); }},
    {0, "\033Y\001\001", [](T* t) { t->DirectCursorAddress(); }},
    {0, "\033Z", [](T* t) { t->SendTerminalID(); }},
};

}  // namespace

// The engine's constructor calls this only while the root of set 0 has no elements, so later
// engines reuse the tables instead of adding the sequences again.
void BuildEscapeTables()
{
    for (const Command& c : kCommands)
        AddSeq(c.set, c.sequence, c.fn);
}
