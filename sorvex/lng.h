// Language files and the translation of every displayed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/win_api.h"

// Key text (English, as the program produces it) to its translation. A key
// keeps its first translation. Texts live in a pool that only grows, so a
// pointer handed out by LngTranslate stays valid across a language switch;
// readers share a lock with the fill.
class LngTable {
public:
    // The translation, or text itself (the same pointer) when there is none.
    const char* Translate(const char* text) const;
    // Replaces the table's contents at once (clear) or adds to them; pairs
    // whose key is already there are skipped.
    void Fill(const std::vector<std::pair<std::string, std::string>>& pairs, bool clear);
    void Clear();
    size_t Size() const;

private:
    const char* Intern(const std::string& text);

    mutable std::shared_mutex mutex_;
    std::unordered_set<std::string> pool_;  // nodes never move
    std::unordered_map<std::string_view, const char*> map_;
};

// The program's one table, shared by the host, the framework and the modules.
LngTable& LngProgramTable();

const char* LngTranslate(const LngTable& table, const char* text);
// The program table's translation.
const char* LngTranslate(const char* text);

// C escapes decoded, at most 32767 bytes.
std::string LngUnescape(const char* text);

// Reads one language file for a language into the table.
bool LngReadFile(const char* file, const char* language, LngTable& table, bool clear);
// Finds a module's language file offering the language (in folder, then in
// the current directory) and reads it. An empty module name searches
// "default.lng" and then any "*.lng".
bool LngSetLanguage(const char* module, const char* folder, const char* language, LngTable& table, bool clear);
// The language names a file offers (not "DEF"), in file order.
std::vector<std::string> LngFileLanguages(const char* file);
// The names offered by all of a module's files: its own file first, then the
// others in sorted order, each name once.
std::vector<std::string> LngCollectLanguages(const char* module, const char* folder);

// Language ids of resources.
constexpr uint16_t kLangEnglish = 0x0409;
constexpr uint16_t kLangRussian = 0x0419;
// The user's language: Russian when LC_ALL, LC_MESSAGES or LANG starts with "ru".
uint16_t GetUserDefaultLangID();
uint16_t GetUserDefaultUILanguage();

// A resource of the program, given as a C++ table: a type ("STRING", "MENU",
// "DIALOG", ...), an id or a name, a language id and its data.
struct LngResource {
    const char* type;
    uint32_t id;       // used when name is null
    const char* name;  // null for a numeric id
    uint16_t languageId;
    const void* data;  // for "STRING": the text in the program's code page
    size_t size;
};
void LngRegisterResources(std::span<const LngResource> resources);

// The resource in the language, else in the user's default language, else in
// any language; null when there is none, with the last error 1814.
const LngResource* FindResourceLang(const char* type, const char* name, uint16_t languageId);
const LngResource* FindResourceLang(const char* type, uint32_t id, uint16_t languageId);
// The string resource id cut to size - 1 bytes and NUL terminated; its length,
// 0 when missing or empty.
int LoadStringLang(uint32_t id, char* buffer, int size, uint16_t languageId);

// One entry of an "ACCELERATOR" resource: 8 bytes; flags beyond the low five are the table's own.
struct LngAcceleratorEntry {
    uint16_t flags, key, command, padding;
};

// Menus ("MENU", a MenuTemplate), accelerator tables ("ACCELERATOR", LngAcceleratorEntry rows) and dialogs
// ("DIALOG", a DialogTemplate) found as FindResourceLang finds them; null, or -1 for a dialog box, when there
// is none.
HMENU LoadMenuLang(const char* name, uint16_t languageId);
HMENU LoadMenuLang(uint32_t id, uint16_t languageId);
HACCEL LoadAcceleratorsLang(const char* name, uint16_t languageId);
HACCEL LoadAcceleratorsLang(uint32_t id, uint16_t languageId);
INT_PTR DialogBoxParamLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId);
INT_PTR DialogBoxParamLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId);
HWND CreateDialogParamLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId);
HWND CreateDialogParamLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId);
INT_PTR DialogBoxLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, uint16_t languageId);
INT_PTR DialogBoxLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, uint16_t languageId);
HWND CreateDialogLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, uint16_t languageId);
HWND CreateDialogLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, uint16_t languageId);
