/*
 * Fills a translation table from language files, and looks up strings, menus, accelerators and
 * dialogs that the program has registered per language. For translations, LngSetLanguage chooses a
 * file through SearchFolder, LngReadFile turns its lines into pairs, and LngTable::Fill puts them
 * in place under an exclusive lock. For resources, the loaders go through FindResource and so
 * share its language fallback; rows must be registered before they can be found. The two halves
 * share no state: filling a table does not change which resource is picked.
 */
#include "sorvex/lng.h"

#include "platform/os/last_error.h"
#include "platform/os/profile.h"
#include "sorvex/ini_filer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr size_t kLanguagesSize = 4u << 20;
constexpr size_t kLanguageListSize = 256u << 10;
constexpr size_t kStringsFirstSize = 4u << 20;
constexpr size_t kStringsMaxSize = 64u << 20;
// A read that ends within this distance of the buffer's end counts as possibly cut short and is
// repeated with a larger buffer.
constexpr size_t kStringsSlack = 512;
constexpr size_t kUnescapedMax = 32767;
// Marks the lines that hold the original texts. A language listed under this code is passed over
// wherever languages are offered or chosen.
constexpr const char* kKeyCode = "DEF";
constexpr uint32_t kLastStringId = 0xFFFEF;  // string tables hold ids up to this one

std::string CurrentFolder()
{
    std::error_code ec;
    return fs::current_path(ec).string();
}

std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Names with ':', starting with two backslashes or with '/' are absolute;
// others are taken from the current directory.
bool IsAbsoluteName(const std::string& name)
{
    return name.find(':') != std::string::npos || name.starts_with("\\\\") || name.starts_with("/");
}

std::string FromCurrentFolder(const char* name)
{
    std::string n = name ? name : "";
    // The name is tested before its backslashes are converted. Thus "\x.lng" counts as relative
    // and lands in the current directory; converted first, it would start with '/' and become
    // absolute. A null name gives the current directory with a trailing slash.
    return Slashes(IsAbsoluteName(n) ? n : CurrentFolder() + "/" + n);
}

bool SameFolder(const std::string& a, const std::string& b)
{
    // Paths are resolved before comparing, so a link or a ".." does not make one folder look like
    // two and have it searched twice.
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string Folded(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return Folded(std::string(a)) == Folded(std::string(b));
}

struct LanguageLine {
    std::string name, code;
};

// The name=code lines of a file's [languages] section, read up to size bytes.
std::vector<LanguageLine> ReadLanguages(const std::string& file, size_t size)
{
    std::vector<char> buf(size);
    uint32_t n =
        platform::GetPrivateProfileSectionA("languages", buf.data(), static_cast<uint32_t>(size), file.c_str());
    std::vector<LanguageLine> lines;
    // The section is a run of NUL-terminated lines, and the view ends at the next NUL.
    // "English=ENG" takes 11 bytes plus its NUL, so the following line starts 12 further on.
    for (size_t pos = 0; pos < n;) {
        std::string_view line(buf.data() + pos);
        pos += line.size() + 1;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The code is cut to three characters because LngReadFile compares it with the first three
        // of a text line. A shorter code is kept but can match no line there.
        lines.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1, 3))});
    }
    return lines;
}

bool Offers(const std::string& file, const char* language)
{
    // The name must match exactly, letter case included, unlike the file names in ListFiles.
    for (const LanguageLine& l : ReadLanguages(file, kLanguageListSize))
        if (l.code != kKeyCode && l.name == language)
            return true;
    return false;
}

// The [strings] section as its lines; the buffer grows while the text fills it.
std::vector<char> ReadStrings(const std::string& file)
{
    std::vector<char> buf;
    // The sizes tried are 4, 16 and 64 MiB. At the last one the result is accepted even when it
    // fills the buffer, which ends the loop.
    for (size_t size = kStringsFirstSize;; size *= 4) {
        buf.assign(size, 0);
        int n = IniReadSection(file.c_str(), buf.data(), size, "strings");
        if (static_cast<size_t>(n) + kStringsSlack < size || size >= kStringsMaxSize) {
            // Keeps the final NUL after the text; the loop in LngReadFile counts on that one extra
            // byte.
            buf.resize(static_cast<size_t>(n) + 1);
            return buf;
        }
    }
}

// A module's language files in a folder: its own file ("<module>.lng", or
// "default.lng" for no module) and the other matching files, sorted.
struct LanguageFiles {
    std::string own;
    std::vector<std::string> others;
};

LanguageFiles ListFiles(const std::string& folder, const std::string& module)
{
    LanguageFiles files;
    std::string ownName = (module.empty() ? std::string("default") : module) + ".lng";
    std::vector<std::string> names;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty listing instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 4 || !EqualNoCase(std::string_view(name).substr(name.size() - 4), ".lng"))
            continue;
        // The module name need only be a prefix: "term" accepts "term.lng" and also "Term_ru.lng".
        // An empty module accepts each name ending in ".lng".
        if (!EqualNoCase(std::string_view(name).substr(0, std::min(name.size(), module.size())), module))
            continue;
        if (!entry.is_regular_file(ec))
            continue;
        names.push_back(name);
    }
    // Listed as Windows lists a folder: without regard to letter case.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that differ only in case tie once folded; the plain comparison then settles them,
        // so the order does not depend on how the folder happens to be listed.
        std::string la = Folded(a), lb = Folded(b);
        return la != lb ? la < lb : a < b;
    });
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        // If several names equal ownName apart from case, the first in sorted order becomes the
        // own file and the rest stay among the others.
        if (files.own.empty() && EqualNoCase(name, ownName))
            files.own = path;
        else
            files.others.push_back(path);
    }
    return files;
}

// The folder made absolute; a folder that does not exist gives the current one.
std::string LanguageFolder(const char* folder)
{
    std::string path = FromCurrentFolder(folder);
    std::error_code ec;
    // The result may also be a regular file, which both callers check for before they treat it as
    // a folder.
    return fs::exists(path, ec) ? path : CurrentFolder();
}

// Reads at most one file: the module's own if it offers the language, else the first of the others
// that does. When none does, the table keeps its contents, even if clearing was requested.
bool SearchFolder(const std::string& folder, const std::string& module, const char* language, LngTable& table,
                  bool clear)
{
    LanguageFiles files = ListFiles(folder, module);
    // The default search always clears; a module's follows the caller.
    bool clearing = module.empty() || clear;
    if (!files.own.empty() && Offers(files.own, language))
        return LngReadFile(files.own.c_str(), language, table, clearing);
    for (const std::string& file : files.others)
        if (Offers(file, language))
            return LngReadFile(file.c_str(), language, table, clearing);
    return false;
}

// Sets anyFile when the folder holds matching files, even if they list no language, so the caller
// can tell that from a folder without files.
std::vector<std::string> CollectIn(const std::string& folder, const std::string& module, bool* anyFile)
{
    LanguageFiles files = ListFiles(folder, module);
    *anyFile = !files.own.empty() || !files.others.empty();
    std::vector<std::string> names;
    if (!files.own.empty())
        names = LngFileLanguages(files.own.c_str());
    for (const std::string& file : files.others)
        for (std::string& name : LngFileLanguages(file.c_str()))
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
    return names;
}

std::mutex gResourcesMutex;
std::deque<LngResource> gResources;  // entries never move

// Tries the requested language, then the user's default, then any language; within a pass the row
// registered first wins. With English as the default, a request for 0x0419 that finds neither
// 0x0419 nor 0x0409 takes the first matching row of another language. The returned pointer
// outlives the lock because rows are only appended and a deque does not move them.
template <class Match>
const LngResource* FindResource(const char* type, uint16_t languageId, Match matches)
{
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    auto find = [&](bool anyLanguage, uint16_t id) -> const LngResource* {
        for (const LngResource& r : gResources)
            if (strcmp(r.type, type) == 0 && matches(r) && (anyLanguage || r.languageId == id))
                return &r;
        return nullptr;
    };
    const LngResource* r = find(false, languageId);
    if (!r && languageId != GetUserDefaultLangID())
        r = find(false, GetUserDefaultLangID());
    if (!r)
        r = find(true, 0);
    if (!r)
        platform::SetLastError(platform::kErrorResourceNameNotFound);
    return r;
}

// The key's type, name or number, selects the FindResourceLang overload, so one body serves both
// public forms. The same holds for the templates below.
template <class Key>
HMENU LoadMenuOf(Key key, uint16_t languageId)
{
    const LngResource* r = FindResourceLang("MENU", key, languageId);
    return r ? LoadMenuIndirectA(static_cast<LPCMENUTEMPLATEA>(r->data)) : nullptr;
}

// Builds a new accelerator table on each call; nothing is cached here.
template <class Key>
HACCEL LoadAcceleratorsOf(Key key, uint16_t languageId)
{
    const LngResource* r = FindResourceLang("ACCELERATOR", key, languageId);
    if (!r)
        return nullptr;
    const auto* entries = static_cast<const LngAcceleratorEntry*>(r->data);
    std::vector<ACCEL> table;
    // The mask keeps the five low flag bits, so 0x93 becomes 0x13. An incomplete row at the end of
    // the data is left out by the division.
    for (size_t i = 0; i < r->size / sizeof(LngAcceleratorEntry); ++i)
        table.push_back(ACCEL{static_cast<BYTE>(entries[i].flags & 31), entries[i].key, entries[i].command});
    return CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
}

template <class Key>
LPCDLGTEMPLATEA DialogOf(Key key, uint16_t languageId)
{
    const LngResource* r = FindResourceLang("DIALOG", key, languageId);
    return r ? static_cast<LPCDLGTEMPLATEA>(r->data) : nullptr;
}

template <class Key>
INT_PTR DialogBoxOf(HINSTANCE instance, Key key, HWND parent, DLGPROC proc, LPARAM param, uint16_t languageId)
{
    LPCDLGTEMPLATEA tmpl = DialogOf(key, languageId);
    // A missing template gives -1, the value the Windows call itself uses for failure, so callers
    // need one test for both.
    return tmpl ? DialogBoxIndirectParamA(instance, tmpl, parent, proc, param) : -1;
}

template <class Key>
HWND CreateDialogOf(HINSTANCE instance, Key key, HWND parent, DLGPROC proc, LPARAM param, uint16_t languageId)
{
    LPCDLGTEMPLATEA tmpl = DialogOf(key, languageId);
    return tmpl ? CreateDialogIndirectParamA(instance, tmpl, parent, proc, param) : nullptr;
}

}  // namespace

// Looks up by view, without copying the text. When there is no translation the caller gets its own
// pointer back, which lives only as long as the caller's text, not as long as the pool.
const char* LngTable::Translate(const char* text) const
{
    if (!text)
        return text;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto it = map_.find(std::string_view(text));
    return it == map_.end() ? text : it->second;
}

// Must be called with the exclusive lock held. A text already in the pool gives its existing
// address, so switching back to an earlier language adds no second copy.
const char* LngTable::Intern(const std::string& text)
{
    return pool_.insert(text).first->c_str();
}

void LngTable::Fill(const std::vector<std::pair<std::string, std::string>>& pairs, bool clear)
{
    // One lock spans clearing and filling, so a reader sees the old table or the new one and not
    // an empty one in between.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (clear)
        map_.clear();
    for (const auto& [key, translation] : pairs)
        if (!map_.contains(key))
            map_.emplace(std::string_view(Intern(key)), Intern(translation));
}

void LngTable::Clear()
{
    Fill({}, true);
}

size_t LngTable::Size() const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return map_.size();
}

LngTable& LngProgramTable()
{
    // Created at the first call, so it can be used during static initialisation too; C++ makes
    // that first call thread-safe.
    static LngTable table;
    return table;
}

const char* LngTranslate(const LngTable& table, const char* text)
{
    return table.Translate(text);
}

const char* LngTranslate(const char* text)
{
    return LngProgramTable().Translate(text);
}

std::string LngUnescape(const char* text)
{
    return UnescapeText(text ? text : "", kUnescapedMax);
}

// Returns true in each case and does not report whether texts were found. A file that does not
// list the language gives no pairs, and with clear set the table then ends up empty.
bool LngReadFile(const char* file, const char* language, LngTable& table, bool clear)
{
    std::string path = FromCurrentFolder(file);
    std::string code;
    for (const LanguageLine& l : ReadLanguages(path, kLanguagesSize))
        if (l.code != kKeyCode && language && l.name == language) {
            code = l.code;
            break;
        }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!code.empty()) {
        std::vector<char> strings = ReadStrings(path);
        std::string key;
        bool keyWaiting = false;
        // The last byte is the final NUL, so the loop stops before it; an empty section is one
        // byte long and gives no pass.
        for (size_t pos = 0; pos + 1 < strings.size();) {
            std::string_view line(strings.data() + pos);
            pos += line.size() + 1;
            size_t first = line.find('"'), last = line.rfind('"');
            // A usable line looks like DEF:"Open". The text runs from the first quote to the last,
            // so quotes inside it survive, and a line with a single quote is skipped.
            if (line.size() < 4 || line[3] != ':' || first == std::string_view::npos || first == last)
                continue;
            std::string text(line.substr(first + 1, last - first - 1));
            std::string_view tag = line.substr(0, 3);
            // A key waits for the next line with the chosen code; lines of other languages in
            // between are ignored. With code FRA, the lines DEF:"Open", GER:"Offen", FRA:"Ouvrir"
            // give the pair Open, Ouvrir. A new key replaces one still waiting, and a second FRA
            // line for the same key is dropped.
            if (tag == kKeyCode) {
                key = LngUnescape(text.c_str());
                keyWaiting = true;
            } else if (tag == code && keyWaiting) {
                pairs.emplace_back(key, LngUnescape(text.c_str()));
                keyWaiting = false;
            }
        }
    }
    // The file is fully parsed by now, so readers are blocked only while the map changes.
    table.Fill(pairs, clear);
    return true;
}

bool LngSetLanguage(const char* module, const char* folder, const char* language, LngTable& table, bool clear)
{
    if (!language || !*language)
        return false;
    std::string dir = LanguageFolder(folder);
    std::error_code ec;
    // A folder argument that names a file is read directly, without checking that it offers the
    // language.
    if (fs::is_regular_file(dir, ec))
        return LngReadFile(dir.c_str(), language, table, clear);
    std::string name = module ? module : "";
    if (SearchFolder(dir, name, language, table, clear))
        return true;
    std::string current = CurrentFolder();
    // The second search is left out when it would go through the same folder again.
    return !SameFolder(dir, current) && SearchFolder(current, name, language, table, clear);
}

std::vector<std::string> LngFileLanguages(const char* file)
{
    std::vector<std::string> names;
    for (LanguageLine& l : ReadLanguages(FromCurrentFolder(file), kLanguageListSize))
        if (l.code != kKeyCode)
            names.push_back(std::move(l.name));
    return names;
}

std::vector<std::string> LngCollectLanguages(const char* module, const char* folder)
{
    std::string dir = LanguageFolder(folder);
    std::error_code ec;
    if (fs::is_regular_file(dir, ec))
        return LngFileLanguages(dir.c_str());
    std::string name = module ? module : "";
    bool anyFile = false;
    std::vector<std::string> names = CollectIn(dir, name, &anyFile);
    std::string current = CurrentFolder();
    // Falls back only when the folder has no matching file at all, whereas LngSetLanguage moves on
    // as soon as no file there offers the language.
    if (!anyFile && names.empty() && !SameFolder(dir, current))
        names = CollectIn(current, name, &anyFile);
    return names;
}

uint16_t GetUserDefaultLangID()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        // The first variable that is set and not empty decides: LC_ALL=C with LANG=ru_RU gives
        // English.
        if (value && *value)
            return strncmp(value, "ru", 2) == 0 ? kLangRussian : kLangEnglish;
    }
    return kLangEnglish;
}

uint16_t GetUserDefaultUILanguage()
{
    return GetUserDefaultLangID();
}

void LngRegisterResources(std::span<const LngResource> resources)
{
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    // Copies the rows but not what they point to, so types, names and data must stay valid for as
    // long as lookups are made.
    gResources.insert(gResources.end(), resources.begin(), resources.end());
}

const LngResource* FindResourceLang(const char* type, const char* name, uint16_t languageId)
{
    return FindResource(type, languageId, [name](const LngResource& r) { return r.name && strcmp(r.name, name) == 0; });
}

const LngResource* FindResourceLang(const char* type, uint32_t id, uint16_t languageId)
{
    // A named row is skipped even if its id field happens to be equal.
    return FindResource(type, languageId, [id](const LngResource& r) { return !r.name && r.id == id; });
}

int LoadStringLang(uint32_t id, char* buffer, int size, uint16_t languageId)
{
    if (!buffer || size <= 0)
        return 0;
    // Done before the lookup, so that each later failure leaves an empty text in the buffer.
    buffer[0] = 0;
    if (id > kLastStringId) {
        platform::SetLastError(platform::kErrorResourceNameNotFound);
        return 0;
    }
    const LngResource* r = FindResourceLang("STRING", id, languageId);
    if (!r || !r->data)
        return 0;
    // The stored text need not end in a NUL, hence the bounded length. "Settings" read into a
    // buffer of 5 gives "Sett" and returns 4.
    size_t n = std::min(strnlen(static_cast<const char*>(r->data), r->size), static_cast<size_t>(size - 1));
    memcpy(buffer, r->data, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HMENU LoadMenuLang(const char* name, uint16_t languageId)
{
    return LoadMenuOf(name, languageId);
}

HMENU LoadMenuLang(uint32_t id, uint16_t languageId)
{
    return LoadMenuOf(id, languageId);
}

HACCEL LoadAcceleratorsLang(const char* name, uint16_t languageId)
{
    return LoadAcceleratorsOf(name, languageId);
}

HACCEL LoadAcceleratorsLang(uint32_t id, uint16_t languageId)
{
    return LoadAcceleratorsOf(id, languageId);
}

// The registered data is passed on directly as the dialog template, so it must already have that
// layout.
INT_PTR DialogBoxParamLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId)
{
    return DialogBoxOf(instance, name, parent, proc, param, languageId);
}

INT_PTR DialogBoxParamLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId)
{
    return DialogBoxOf(instance, id, parent, proc, param, languageId);
}

// Null covers both a missing template and a dialog that could not be created.
HWND CreateDialogParamLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId)
{
    return CreateDialogOf(instance, name, parent, proc, param, languageId);
}

HWND CreateDialogParamLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, LPARAM param,
                           uint16_t languageId)
{
    return CreateDialogOf(instance, id, parent, proc, param, languageId);
}

// The forms without a param pass 0, which the dialog procedure receives with WM_INITDIALOG.
INT_PTR DialogBoxLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, uint16_t languageId)
{
    return DialogBoxOf(instance, name, parent, proc, 0, languageId);
}

INT_PTR DialogBoxLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, uint16_t languageId)
{
    return DialogBoxOf(instance, id, parent, proc, 0, languageId);
}

HWND CreateDialogLang(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, uint16_t languageId)
{
    return CreateDialogOf(instance, name, parent, proc, 0, languageId);
}

HWND CreateDialogLang(HINSTANCE instance, uint32_t id, HWND parent, DLGPROC proc, uint16_t languageId)
{
    return CreateDialogOf(instance, id, parent, proc, 0, languageId);
}
