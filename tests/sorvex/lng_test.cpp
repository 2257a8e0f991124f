/*
 * Covers the translation of texts and the choice of resources by language. Language files are
 * written to a temporary folder, read into an LngTable by LngReadFile or through the search of
 * LngSetLanguage, and looked up with LngTranslate, which returns the given text when it has no
 * entry. The resource tests register tables of strings, menus, accelerators and dialogs and load
 * them with a fallback to other languages. Environment variables and the working folder are shared
 * by the process, so the tests put them back. A last test switches languages while another thread
 * translates.
 */
#include "sorvex/lng.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/last_error.h"
#include "support/window_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(LngTableTest, UntranslatedTextIsTheSamePointer)
{
    LngTable table;
    const char* text = "Config Closed..\n\n";
    // Compares addresses, not characters: without an entry the caller gets its own pointer back,
    // not a copy.
    EXPECT_EQ(LngTranslate(table, text), text);
    table.Fill({{"Config Closed..\n\n", "Konfiguration geschlossen..\n\n"}}, false);
    EXPECT_STREQ(LngTranslate(table, text), "Konfiguration geschlossen..\n\n");
    EXPECT_EQ(LngTranslate(table, nullptr), nullptr);
}

TEST(LngTableTest, FirstTranslationStaysAndPointersSurviveAClear)
{
    LngTable table;
    // The first entry for a key wins, both within one Fill and against a later Fill that does not
    // clear. "Jawohl" and "Oui" are therefore dropped.
    table.Fill({{"Yes", "Ja"}, {"Yes", "Jawohl"}}, false);
    table.Fill({{"Yes", "Oui"}}, false);
    const char* ja = LngTranslate(table, "Yes");
    EXPECT_STREQ(ja, "Ja");
    // With true the table is emptied before filling, so "Da" can take the place of "Ja". Texts
    // handed out earlier must outlive this, because callers keep the bare pointers.
    table.Fill({{"Yes", "Da"}}, true);
    EXPECT_STREQ(LngTranslate(table, "Yes"), "Da");
    EXPECT_STREQ(ja, "Ja");  // still readable after the switch
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
}

TEST(LngEscapes, UnescapeIsBounded)
{
    // The function receives backslashes, not the characters they stand for. Hexadecimal 41 and
    // octal 101 are both 65, the letter A, hence the two at the end.
    EXPECT_EQ(LngUnescape("a\\tb\\\"c\\x41\\101"), "a\tb\"cAA");
    // 40000 characters are cut to 32767, and the call still succeeds.
    std::string longText(40000, 'x');
    EXPECT_EQ(LngUnescape(longText.c_str()).size(), 32767u);
    EXPECT_EQ(LngUnescape(nullptr), "");
}

// Gives each test two separate folders: "start" is passed to the functions as the folder to
// search, and "cwd" is the working folder. A file put in one of them shows which place was
// searched.
class LngFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "zv_lng_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so it needs a writable buffer, and
        // dir_ can be set only afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        fs::create_directory(dir_ / "start");
        fs::create_directory(dir_ / "cwd");
        fs::current_path(dir_ / "cwd");
    }
    void TearDown() override
    {
        // The working folder lies inside dir_, so it is left before the tree is deleted.
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    std::string Write(const fs::path& path, const std::string& content)
    {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the path is returned. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string Start() const { return (dir_ / "start").string(); }

    fs::path saved_, dir_;
};

// A DEF line sets the waiting key, and the next DEU line completes the pair and uses the key up,
// so further DEU lines are ignored. A line with another tag, such as RUS, leaves the key waiting.
// A new DEF line replaces a key that got no translation. Text runs to the last quote of the line,
// so inner quotes may stand unescaped. Lines with a malformed tag or without a closing quote do
// not count, and leading blanks do no harm. Four pairs remain.
const char* const kGerman = "[languages]\r\n"
                            "English=DEF\r\n"
                            "Deutsch=DEU\r\n"
                            "[strings]\r\n"
                            "; comment\r\n"
                            "DEF:\"Config Closed..\\n\\n\"\r\n"
                            "DEU:\"Konfiguration geschlossen..\\n\\n\"\r\n"
                            "DEU:\"second translation ignored\"\r\n"
                            "DEU:\"no key waiting\"\r\n"
                            "DEF:\"Say \\\"Hi\\\"\"\r\n"
                            "RUS:\"other tag\"\r\n"
                            "DEU:\"Sag \\\"Hallo\\\"\"\r\n"
                            "DEF:\"a\"b\"\r\n"
                            "DEU:\"x\"y\"\r\n"
                            "DEFX\"bad tag\"\r\n"
                            "DEU:\"bad tag text\"\r\n"
                            "DEF:\"no translation\"\r\n"
                            "DEF:\"one quote\r\n"
                            "   DEF:\"Indented\"\r\n"
                            "DEU:\"Eingerückt\"\r\n";

TEST_F(LngFiles, ReadsTheChosenLanguage)
{
    std::string file = Write(dir_ / "start" / "zv.lng", kGerman);
    LngTable table;
    ASSERT_TRUE(LngReadFile(file.c_str(), "Deutsch", table, true));
    // The file holds a backslash and an n, while the lookup uses real line feeds, so reading has
    // unescaped both key and translation.
    EXPECT_STREQ(LngTranslate(table, "Config Closed..\n\n"), "Konfiguration geschlossen..\n\n");
    EXPECT_STREQ(LngTranslate(table, "Say \"Hi\""), "Sag \"Hallo\"");
    EXPECT_STREQ(LngTranslate(table, "a\"b"), "x\"y");
    EXPECT_STREQ(LngTranslate(table, "Indented"), "Eingerückt");
    // This key was replaced by the next one before any DEU line came, so it must not pick up the
    // translation of "Indented".
    EXPECT_STREQ(LngTranslate(table, "no translation"), "no translation");
    EXPECT_STREQ(LngTranslate(table, "bad tag"), "bad tag");
    EXPECT_EQ(table.Size(), 4u);

    LngTable none;
    // Choosing it is still a success, but it adds no entries, so each text stays as it is in the
    // program.
    EXPECT_TRUE(LngReadFile(file.c_str(), "English", none, true));  // the key language is never chosen
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(LngFileLanguages(file.c_str()), std::vector<std::string>{"Deutsch"});
}

TEST_F(LngFiles, HostTranslationTakesPrecedence)
{
    Write(dir_ / "start" / "zv.lng", "[languages]\nDeutsch=DEU\n[strings]\nDEF:\"Stop\"\nDEU:\"Halt (host)\"\n");
    Write(dir_ / "start" / "Main_module.lng",
          "[languages]\nDeutsch=DEU\n[strings]\nDEF:\"Stop\"\nDEU:\"Halt (module)\"\nDEF:\"Run\"\nDEU:\"Lauf\"\n");
    LngTable table;
    ASSERT_TRUE(LngSetLanguage("zv", Start().c_str(), "Deutsch", table, true));
    // Passing false keeps what the host file supplied: "Stop" is already taken, and only "Run" is
    // added. The host must therefore be read first, with clearing, and the modules after it.
    ASSERT_TRUE(LngSetLanguage("Main_module", Start().c_str(), "Deutsch", table, false));
    EXPECT_STREQ(LngTranslate(table, "Stop"), "Halt (host)");
    EXPECT_STREQ(LngTranslate(table, "Run"), "Lauf");
    // With clearing, the host's entry is gone and the module's own text for the same key appears.
    ASSERT_TRUE(LngSetLanguage("Main_module", Start().c_str(), "Deutsch", table, true));
    EXPECT_STREQ(LngTranslate(table, "Stop"), "Halt (module)");
}

TEST_F(LngFiles, SearchOrderOfAModule)
{
    // The text ends inside an open quote, so each file below can add its own translation and close
    // it.
    const std::string offersRu = "[languages]\nRussian=RUS\n[strings]\nDEF:\"Key\"\nRUS:\"";
    Write(dir_ / "start" / "DSK_module_b.lng", offersRu + "from b\"\n");
    Write(dir_ / "start" / "dsk_MODULE_a.LNG", offersRu + "from a\"\n");
    Write(dir_ / "start" / "Other.lng", offersRu + "other\"\n");
    LngTable table;
    // An empty language name matches nothing, even though files for the module exist.
    EXPECT_FALSE(LngSetLanguage("DSK_module", Start().c_str(), "", table, true));
    ASSERT_TRUE(LngSetLanguage("DSK_module", Start().c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "from a");  // sorted listing, case-insensitive match

    // Finding the module's own file does not end the search: without the wanted language it is
    // passed over, and the files whose names start with the module's name are tried.
    Write(dir_ / "start" / "dsk_module.lng", "[languages]\nDeutsch=DEU\n");  // own file lacks the language
    ASSERT_TRUE(LngSetLanguage("DSK_module", Start().c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "from a");
    // Once the own file offers Russian, it comes before the longer names.
    Write(dir_ / "start" / "dsk_module.lng", offersRu + "own\"\n");
    ASSERT_TRUE(LngSetLanguage("DSK_module", Start().c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "own");

    // The clear flag is true here, yet a language that is not found must leave the table alone.
    // Clearing may happen only after a fitting file is known, or a failed switch would lose the
    // current texts.
    EXPECT_FALSE(LngSetLanguage("DSK_module", Start().c_str(), "Klingon", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "own");  // unchanged
}

TEST_F(LngFiles, FallsBackToTheCurrentDirectory)
{
    Write(dir_ / "cwd" / "Port_module.lng", "[languages]\nRussian=RUS\n[strings]\nDEF:\"Key\"\nRUS:\"here\"\n");
    LngTable table;
    // A start folder that does not exist is no error; the search goes on in the working folder.
    // The second call below does the same with a folder that exists but is empty.
    ASSERT_TRUE(LngSetLanguage("Port_module", (dir_ / "missing").c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "here");
    // Emptied so that the next lookup cannot succeed with the entry from the first call.
    table.Clear();
    ASSERT_TRUE(LngSetLanguage("Port_module", Start().c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "Key"), "here");
    EXPECT_EQ(LngCollectLanguages("Port_module", Start().c_str()), std::vector<std::string>{"Russian"});
}

TEST_F(LngFiles, DefaultSearchWithoutAModule)
{
    Write(dir_ / "start" / "a.lng", "[languages]\nRussian=RUS\n[strings]\nDEF:\"Key\"\nRUS:\"a\"\n");
    LngTable table;
    // This entry shows whether the table is cleared. Without a module name it is, although the
    // calls below pass false.
    table.Fill({{"Old", "stale"}}, false);
    ASSERT_TRUE(LngSetLanguage("", Start().c_str(), "Russian", table, false));
    EXPECT_STREQ(LngTranslate(table, "Key"), "a");
    EXPECT_STREQ(LngTranslate(table, "Old"), "Old");  // read with clearing
    // "a.lng" sorts first, but default.lng is preferred when no module is named. A null name is
    // treated like an empty one.
    Write(dir_ / "start" / "default.lng", "[languages]\nRussian=RUS\n[strings]\nDEF:\"Key\"\nRUS:\"default\"\n");
    ASSERT_TRUE(LngSetLanguage(nullptr, Start().c_str(), "Russian", table, false));
    EXPECT_STREQ(LngTranslate(table, "Key"), "default");
}

TEST_F(LngFiles, FolderThatNamesAFileReadsIt)
{
    std::string file =
        Write(dir_ / "start" / "any.name", "[languages]\nRussian=RUS\n[strings]\nDEF:\"K\"\nRUS:\"f\"\n");
    LngTable table;
    // The path names a file, so it is read directly. Neither the module name nor the .lng ending
    // has to match.
    ASSERT_TRUE(LngSetLanguage("zv", file.c_str(), "Russian", table, true));
    EXPECT_STREQ(LngTranslate(table, "K"), "f");
    EXPECT_EQ(LngCollectLanguages("zv", file.c_str()), std::vector<std::string>{"Russian"});
}

TEST_F(LngFiles, CollectsNamesForTheMenu)
{
    Write(dir_ / "start" / "zv.lng", "[languages]\nEnglish=DEF\nRussian=RUS\nDeutsch=DEU\n");
    Write(dir_ / "start" / "zv_b.lng", "[languages]\nFrancais=FRA\nRussian=RUS\n");
    Write(dir_ / "start" / "zv_a.lng", "[languages]\nEspanol=ESP\n");
    Write(dir_ / "start" / "other.lng", "[languages]\nItaliano=ITA\n");
    // The module's own file comes first, in its own order, then zv_a and zv_b by name. Russian is
    // offered twice but listed once, and the key language is left out.
    std::vector<std::string> expected = {"Russian", "Deutsch", "Espanol", "Francais"};
    EXPECT_EQ(LngCollectLanguages("zv", Start().c_str()), expected);
    // Without a module name the unrelated file counts too, so Italiano joins the four names above.
    EXPECT_EQ(LngCollectLanguages("", Start().c_str()).size(), 5u);
}

TEST(LngLanguageId, FromTheEnvironment)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    // Records whether each variable was set apart from its text, because unset and empty must be
    // restored differently. The text is copied, since setenv may invalidate the pointer that
    // getenv returned.
    for (int i = 0; i < 3; ++i) {
        const char* v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        uint16_t id;
    } cases[] = {
        {"", "", "ru_RU.UTF-8", kLangRussian}, {"", "ru_RU", "en_US", kLangRussian}, {"ru", "en_US", "", kLangRussian},
        {"en_US", "", "ru_RU", kLangEnglish},  {"", "", "", kLangEnglish},           {"", "", "C", kLangEnglish},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.all, 1);
        setenv("LC_MESSAGES", c.messages, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetUserDefaultLangID(), c.id) << c.all << "/" << c.messages << "/" << c.lang;
        EXPECT_EQ(GetUserDefaultUILanguage(), c.id);
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(LngResources, StringsByLanguageWithFallback)
{
    static const char kEnglish[] = "Soviet minicomputer emulator";
    static const char kRussian[] = "\xdd\xec\xf3\xeb\xff\xf2\xee\xf0";
    static const char kOnlyGerman[] = "Nur deutsch";
    // The sizes include the terminating zero, while the lengths returned below do not. Static
    // storage keeps the entries valid after the test ends.
    static const LngResource resources[] = {
        {"STRING", 501, nullptr, kLangEnglish, kEnglish, sizeof kEnglish},
        {"STRING", 501, nullptr, kLangRussian, kRussian, sizeof kRussian},
        {"STRING", 502, nullptr, 0x0407, kOnlyGerman, sizeof kOnlyGerman},
        {"STRING", 0xFFFF0, nullptr, kLangEnglish, kEnglish, sizeof kEnglish},  // beyond the string ids
        {"DIALOG", 0, "AboutDlg", kLangEnglish, kEnglish, sizeof kEnglish},
    };
    LngRegisterResources(resources);
    char buf[64];
    EXPECT_EQ(LoadStringLang(501, buf, sizeof buf, kLangRussian), 8);
    EXPECT_STREQ(buf, kRussian);
    // Entry 502 exists only under 0x0407, so neither the Russian asked for nor the user's default
    // finds it by language.
    EXPECT_EQ(LoadStringLang(502, buf, sizeof buf, kLangRussian), 11);  // any language at last
    char small[10];
    // Ten bytes hold nine characters and the terminating zero, so the text is cut and the
    // shortened length returned.
    EXPECT_EQ(LoadStringLang(501, small, sizeof small, kLangEnglish), 9);
    EXPECT_STREQ(small, "Soviet mi");
    EXPECT_EQ(LoadStringLang(999, buf, sizeof buf, kLangEnglish), 0);
    // The entry is registered under this number, but it lies outside the range of string ids, so
    // it counts as missing. The buffer is left as an empty string.
    EXPECT_EQ(LoadStringLang(0xFFFF0, buf, sizeof buf, kLangEnglish), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_NE(FindResourceLang("DIALOG", "AboutDlg", kLangRussian), nullptr);
    // The type is part of the search: 501 is registered as a string and does not answer for a
    // dialog.
    EXPECT_EQ(FindResourceLang("DIALOG", 501, kLangRussian), nullptr);
}

namespace {

// Sets LC_ALL for a scope, which decides the user's default language.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value)
    {
        const char* old = getenv("LC_ALL");
        // Remembers whether the variable existed, so that the destructor removes it again where it
        // was unset and does not leave an empty one.
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale()
    {
        if (had_)
            setenv("LC_ALL", saved_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool had_;
    std::string saved_;
};

std::string MenuItemText(HMENU menu, int position)
{
    // Starts zeroed, so an item without text, or a failed query, gives an empty string.
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

// The parameter that a dialog procedure last received with WM_INITDIALOG. It starts at -1, which
// no call in the test passes.
LPARAM gInitParam = -1;

// Ends a modal dialog during its initialization, so the test never waits for input. The result is
// the parameter plus one, so the caller's return value shows that the parameter arrived: 5 gives
// 6.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    gInitParam = lParam;
    EndDialog(dialog, lParam + 1);
    return TRUE;
}

// Notes the parameter but leaves the dialog open; the test destroys it.
INT_PTR CALLBACK NoteInit(HWND, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        gInitParam = lParam;
    return message == WM_INITDIALOG;
}

}  // namespace

// Menus, accelerator tables and dialogs by language, searched as strings are: the language, the user's
// default language, any language; none at all leaves the last error 1814.
TEST(LngResources, MenusAcceleratorsAndDialogsByLanguage)
{
    windowtest::StartHeadless();
    // Built once, when control first gets here, and kept until the process ends, so the address in
    // the resource table stays valid.
    static const MenuTemplate kGermanMenu = [] {
        MenuTemplate t;
        t.items = {{"&Datei", 0, MF_STRING, {{"&Ende", 40001, MF_STRING, {}}}}};
        return t;
    }();
    static const MenuTemplate kRussianMenu = [] {
        // Has two top items where the German menu has one, so the item count also tells which menu
        // was chosen.
        MenuTemplate t;
        t.items = {{"\xd4\xe0\xe9\xeb", 0, MF_STRING, {{"\xc2\xfb\xf5\xee\xe4", 40001, MF_STRING, {}}}},
                   {"?", 40002, MF_STRING, {}}};
        return t;
    }();
    static const LngAcceleratorEntry kKeys[] = {{0x80 | FVIRTKEY, VK_F5, 40100, 0}};
    static const DialogTemplate kDialog = [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION;
        t.cx = 100;
        t.cy = 40;
        t.caption = "Hallo";
        return t;
    }();
    // An entry is known either by name, with number 0, or by number, with a null name. LangMenu
    // deliberately exists in German and Russian only, so that requests for French and English have
    // to fall back.
    static const LngResource resources[] = {
        {"MENU", 0, "LangMenu", 0x0407, &kGermanMenu, sizeof kGermanMenu},
        {"MENU", 0, "LangMenu", kLangRussian, &kRussianMenu, sizeof kRussianMenu},
        {"MENU", 12, nullptr, kLangEnglish, &kRussianMenu, sizeof kRussianMenu},
        {"ACCELERATOR", 0, "LangKeys", kLangEnglish, kKeys, sizeof kKeys},
        {"DIALOG", 13, nullptr, 0x0407, &kDialog, sizeof kDialog},
    };
    LngRegisterResources(resources);

    const struct {
        uint16_t language;
        const char* locale;
        const char* first;
        int items;
    } cases[] = {
        {0x0407, "ru_RU", "&Datei", 1},            // the language asked for
        {0x040C, "ru_RU", "\xd4\xe0\xe9\xeb", 2},  // the user's default language
        {0x040C, "en_US", "&Datei", 1},            // any language
        {kLangEnglish, "en_US", "&Datei", 1},      // no English one: any language
    };
    // For 0x040C there is no menu. Under ru_RU the user's language then gives the Russian one with
    // two items. Under en_US that step fails as well, and the German menu, registered first, is
    // returned.
    for (const auto& c : cases) {
        ScopedLocale locale(c.locale);
        HMENU menu = LoadMenuLang("LangMenu", c.language);
        ASSERT_TRUE(menu) << c.language << " " << c.locale;
        EXPECT_EQ(MenuItemText(menu, 0), c.first);
        EXPECT_EQ(GetMenuItemCount(menu), c.items);
        EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), 40001u);
        DestroyMenu(menu);
    }
    // The unsigned number selects lookup by id. This menu is registered as English only, so the
    // Russian request reaches it by falling back.
    HMENU byId = LoadMenuLang(12u, kLangRussian);
    ASSERT_TRUE(byId);
    EXPECT_EQ(GetMenuItemID(byId, 1), 40002u);
    DestroyMenu(byId);

    HWND window = windowtest::ParentWindow::Create();
    HACCEL keys = LoadAcceleratorsLang("LangKeys", kLangRussian);
    ASSERT_TRUE(keys);
    // Drops messages from creating the window, so the search below sees only what the key press
    // causes.
    windowtest::ParentWindow::Messages().clear();
    // The message is built by hand and passed straight to the translation, so no real key input is
    // needed.
    MSG f5{window, WM_KEYDOWN, VK_F5, 0, 0, {}, 0};
    EXPECT_TRUE(TranslateAcceleratorA(window, keys, &f5));
    // Lets the command reach the window before its messages are searched. The low word of wParam
    // holds the command number, 40100 for F5.
    windowtest::Pump();
    bool command = false;
    for (const MSG& m : windowtest::ParentWindow::Messages())
        command = command || (m.message == WM_COMMAND && LOWORD(m.wParam) == 40100);
    EXPECT_TRUE(command);
    DestroyAcceleratorTable(keys);

    EXPECT_EQ(DialogBoxParamLang(nullptr, 13u, window, &EndAtOnce, 5, kLangEnglish), 6);
    EXPECT_EQ(gInitParam, 5);
    // The form without a parameter passes 0 to the procedure, so the result is 0 + 1.
    EXPECT_EQ(DialogBoxLang(nullptr, 13u, window, &EndAtOnce, kLangEnglish), 1);
    EXPECT_EQ(gInitParam, 0);
    // Both modeless dialogs are created before the loop body first runs. The caption proves that
    // the template was used although it is registered for German only.
    for (HWND dialog : {CreateDialogParamLang(nullptr, 13u, window, &NoteInit, 7, kLangRussian),
                        CreateDialogLang(nullptr, 13u, window, &NoteInit, kLangRussian)}) {
        ASSERT_TRUE(dialog);
        char caption[16] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, "Hallo");
        DestroyWindow(dialog);
    }

    // None of any language.
    platform::SetLastError(0);
    EXPECT_EQ(LoadMenuLang("Missing", kLangEnglish), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorResourceNameNotFound);
    // Reset before each call, so that the error of the call before cannot pass for this one's.
    platform::SetLastError(0);
    EXPECT_EQ(LoadAcceleratorsLang(99u, kLangEnglish), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorResourceNameNotFound);
    platform::SetLastError(0);
    // A failed modal dialog returns -1, which EndAtOnce could not produce from the parameter 0.
    EXPECT_EQ(DialogBoxParamLang(nullptr, "Missing", window, &EndAtOnce, 0, kLangEnglish), -1);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorResourceNameNotFound);
    platform::SetLastError(0);
    EXPECT_EQ(CreateDialogLang(nullptr, "Missing", window, &NoteInit, kLangEnglish), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorResourceNameNotFound);
    // Destroys the parent last and handles what is still queued, so no message is left for a later
    // test.
    DestroyWindow(window);
    windowtest::Pump();
}

using LngFilesThreaded = LngFiles;

// Texts handed out before and during switches stay readable while another
// thread switches the language back and forth.
TEST_F(LngFilesThreaded, SwitchWhileTranslating)
{
    Write(dir_ / "start" / "zv.lng",
          "[languages]\nDeutsch=DEU\nRussian=RUS\n[strings]\nDEF:\"Power\"\nDEU:\"Strom\"\nRUS:\"Pitanie\"\n");
    LngTable table;
    ASSERT_TRUE(LngSetLanguage("zv", Start().c_str(), "Deutsch", table, true));
    // Taken before the first switch and compared after the last one, so it must survive twenty
    // reloads that each clear the table.
    const char* before = LngTranslate(table, "Power");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const char* t = LngTranslate(table, "Power");
            // "Power" itself is accepted as well, because a lookup may fall between the clearing
            // and the filling of the table. Any other text would mean torn or freed memory. The
            // thread only counts, and the check is made after it has ended.
            if (strcmp(t, "Strom") != 0 && strcmp(t, "Pitanie") != 0 && strcmp(t, "Power") != 0)
                bad.fetch_add(1);
        }
    });
    // Even steps choose Russian and odd ones German. The last step is 19, so the table ends in
    // German, as the final check expects.
    for (int i = 0; i < 20; ++i)
        LngSetLanguage("zv", Start().c_str(), i % 2 ? "Deutsch" : "Russian", table, true);
    // Must come before join, because the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_STREQ(before, "Strom");
    EXPECT_STREQ(LngTranslate(table, "Power"), "Strom");
}

}  // namespace
