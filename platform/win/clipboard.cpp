// Global memory blocks and the clipboard of the process (the backend is told when it changes).
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace {

// Keeps clipboard data as handles by format and exchanges text with the backend. Global memory
// handles are pointers to GlobalBlock objects, and a handle given to SetClipboardData belongs to
// the clipboard from then on. A program opens the clipboard, empties or fills it, and closes it;
// closing after a change tells the backend. Questions about CF_TEXT first go through TakeHostText,
// which may replace the whole content. gClipboardMutex guards the map and the flags, and is
// released around calls to the backend.
struct GlobalBlock {
    std::vector<uint8_t> bytes;
};

void FreeClipboardData(UINT format, HANDLE data);

// What is on the clipboard when the program ends is freed with it.
struct Clipboard : std::map<UINT, HANDLE> {
    ~Clipboard()
    {
        for (auto& [format, data] : *this)
            FreeClipboardData(format, data);
    }
};

std::mutex gClipboardMutex;
Clipboard gClipboard;
HWND gClipboardOwner = nullptr;
bool gClipboardOpen = false;
bool gClipboardChanged = false;

bool gTellingBackend = false;  // the backend reads what the program put there

// A bitmap is a GDI object; data of every other format is deleted as a GlobalBlock, so it must
// come from GlobalAlloc.
void FreeClipboardData(UINT format, HANDLE data)
{
    if (format == CF_BITMAP)
        DeleteObject(data);
    else
        GlobalFree(data);
}

std::string WithoutCarriageReturns(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (c != '\r')
            r += c;
    return r;
}

// Another program's text on the host clipboard replaces what this process put there last.
void TakeHostText()
{
    {
        std::lock_guard<std::mutex> hold(gClipboardMutex);
        // While the backend is being told of a change, the host may still hold the older text,
        // which would overwrite the new data.
        if (gTellingBackend)
            return;
    }
    std::string utf8;
    if (!platform::win::detail::CurrentBackend().clipboardText(&utf8))
        return;
    std::string bytes = platform::win::detail::Utf8ToCp1251(utf8);
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    auto it = gClipboard.find(CF_TEXT);
    if (it != gClipboard.end()) {
        auto* block = static_cast<GlobalBlock*>(it->second);
        // strnlen stops at the block's end, so data without a terminating zero isn't read past its
        // size.
        std::string ours(reinterpret_cast<const char*>(block->bytes.data()),
                         strnlen(reinterpret_cast<const char*>(block->bytes.data()), block->bytes.size()));
        // Line ends are ignored in the comparison: "a\r\nb" here and "a\nb" on the host count as
        // the same text. The program's own block then stays, along with its other formats.
        if (WithoutCarriageReturns(ours) == WithoutCarriageReturns(bytes))
            return;
    }
    for (auto& [format, data] : gClipboard)
        FreeClipboardData(format, data);
    gClipboard.clear();
    auto* block = new GlobalBlock;
    block->bytes.assign(bytes.begin(), bytes.end());
    // CF_TEXT ends with a zero, so "Hi" takes 3 bytes.
    block->bytes.push_back(0);
    gClipboard[CF_TEXT] = block;
}

}  // namespace

// The flags are ignored and the memory is always zeroed.
HGLOBAL GlobalAlloc(UINT, size_t bytes)
{
    auto* block = new GlobalBlock;
    block->bytes.assign(bytes, 0);
    return block;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    return memory ? static_cast<GlobalBlock*>(memory)->bytes.data() : nullptr;
}

// Blocks don't move and locks aren't counted. FALSE is also what Windows returns when the last
// lock is gone.
BOOL GlobalUnlock(HGLOBAL)
{
    return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    delete static_cast<GlobalBlock*>(memory);
    return nullptr;
}

size_t GlobalSize(HGLOBAL memory)
{
    return memory ? static_cast<GlobalBlock*>(memory)->bytes.size() : 0;
}

BOOL OpenClipboard(HWND owner)
{
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    if (gClipboardOpen)
        return FALSE;
    gClipboardOpen = true;
    gClipboardOwner = owner;
    return TRUE;
}

BOOL EmptyClipboard()
{
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    if (!gClipboardOpen)
        return FALSE;
    for (auto& [format, data] : gClipboard)
        FreeClipboardData(format, data);
    gClipboard.clear();
    gClipboardChanged = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    if (!gClipboardOpen)
        return nullptr;
    auto it = gClipboard.find(format);
    // Setting the same handle again must not free it, or the map would keep a dangling pointer.
    if (it != gClipboard.end() && it->second != data)
        FreeClipboardData(format, it->second);
    gClipboard[format] = data;
    gClipboardChanged = true;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    if (format == CF_TEXT)
        TakeHostText();
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    auto it = gClipboard.find(format);
    return gClipboardOpen && it != gClipboard.end() ? it->second : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (format == CF_TEXT)
        TakeHostText();
    std::lock_guard<std::mutex> hold(gClipboardMutex);
    return gClipboard.count(format) ? TRUE : FALSE;
}

BOOL CloseClipboard()
{
    bool changed;
    {
        std::lock_guard<std::mutex> hold(gClipboardMutex);
        if (!gClipboardOpen)
            return FALSE;
        gClipboardOpen = false;
        gClipboardOwner = nullptr;
        changed = gClipboardChanged;
        // Reset before the backend is told, so if it opens and closes the clipboard just to read,
        // that doesn't notify it again.
        gClipboardChanged = false;
    }
    if (changed) {
        {
            std::lock_guard<std::mutex> hold(gClipboardMutex);
            gTellingBackend = true;
        }
        // Called without the mutex, which isn't recursive: the backend may call the clipboard
        // functions from here.
        platform::win::detail::CurrentBackend().clipboardChanged();
        std::lock_guard<std::mutex> hold(gClipboardMutex);
        gTellingBackend = false;
    }
    return TRUE;
}
