#include "platform/os/profile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Lower-case twin of each Windows-1251 byte (ASCII and Cyrillic letters).
constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c)
        t[c] = static_cast<unsigned char>(c + 32);
    constexpr unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
                                          {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
                                          {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    for (const auto& p : pairs)
        t[p[0]] = p[1];
    return t;
}
constexpr auto kFold = MakeFoldTable();

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Everything before the first CR or LF: a name or value never spans lines.
std::string_view OneLine(std::string_view s)
{
    return s.substr(0, s.find_first_of("\r\n"));
}

struct Line {
    enum Kind { Other, Header, Entry };
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without one)
    Kind kind = Other;
    std::string_view name() const
    {
        std::string_view t = Trim(text);
        if (kind == Header) {
            t.remove_prefix(1);
            return Trim(t.substr(0, t.find(']')));
        }
        return Trim(t.substr(0, t.find('=')));
    }
    // The value as written, without surrounding blanks.
    std::string_view rawValue() const
    {
        size_t eq = text.find('=');
        return eq == std::string::npos ? std::string_view() : Trim(std::string_view(text).substr(eq + 1));
    }
    // The value as read: one pair of enclosing quotes removed as well.
    std::string_view value() const
    {
        std::string_view v = rawValue();
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
};

Line MakeLine(std::string text, std::string end)
{
    Line l{std::move(text), std::move(end)};
    std::string_view t = Trim(l.text);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        l.kind = Line::Other;
    else if (t.front() == '[')
        l.kind = Line::Header;
    else
        l.kind = Line::Entry;
    return l;
}

std::vector<Line> Parse(const std::string& content)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t lf = content.find('\n', pos);
        if (lf == std::string::npos) {
            lines.push_back(MakeLine(content.substr(pos), ""));
            break;
        }
        size_t stop = (lf > pos && content[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back(MakeLine(content.substr(pos, stop - pos), content.substr(stop, lf + 1 - stop)));
        pos = lf + 1;
    }
    return lines;
}

std::string Join(const std::vector<Line>& lines)
{
    std::string out;
    for (const Line& l : lines)
        out += l.text + l.end;
    return out;
}

// Lines [first, last) of a section: first is the line after its header.
struct Range {
    size_t first = 0, last = 0;
    bool found = false;
};

Range FindSection(const std::vector<Line>& lines, std::string_view section, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Header || !SameName(lines[i].name(), section))
            continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != Line::Header)
            ++j;
        return {i + 1, j, true};
    }
    return {};
}

std::string FileName(const char* file)
{
    std::string name = file;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(chunk, static_cast<size_t>(n));
    }
}

// The file's lines as on disk now; none when it cannot be read.
std::vector<Line> Load(const char* file)
{
    if (!file)
        return {};
    int fd = open(FileName(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string content;
    bool ok = ReadAll(fd, content);
    close(fd);
    return ok ? Parse(content) : std::vector<Line>{};
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces path by content through a temporary file in the same folder.
bool Replace(const std::string& path, const std::string& content, mode_t mode)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

std::mutex g_write_mutex;

// Read-modify-write of one file under the process mutex and an exclusive
// flock. edit returns false when it changed nothing. A missing file is created
// only when create is set; otherwise editing a missing file succeeds at once.
bool Rewrite(const char* file, bool create, const std::function<bool(std::vector<Line>&)>& edit)
{
    std::string path = FileName(file);
    std::lock_guard<std::mutex> guard(g_write_mutex);
    for (;;) {
        // Through a symbolic link the target is rewritten, next to itself.
        char real[PATH_MAX];
        std::string target = realpath(path.c_str(), real) ? std::string(real) : path;
        int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd < 0)
            return !create && errno == ENOENT;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held, now;
        if (locked != 0 || fstat(fd, &held) != 0) {
            close(fd);
            return false;
        }
        // Another process may have replaced the file while we waited for the lock.
        if (stat(target.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
            close(fd);
            continue;
        }
        std::string content;
        bool ok = ReadAll(fd, content);
        if (ok) {
            std::vector<Line> lines = Parse(content);
            if (edit(lines))
                ok = Replace(target, Join(lines), held.st_mode & 07777);
        }
        close(fd);
        return ok;
    }
}

void EndLastLine(std::vector<Line>& lines, size_t before)
{
    if (before > 0 && lines[before - 1].end.empty())
        lines[before - 1].end = kLineEnd;
}

bool SetKey(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value)
{
    std::string text = std::string(key) + "=" + std::string(value);
    Range r = FindSection(lines, section);
    if (!r.found) {
        EndLastLine(lines, lines.size());
        lines.push_back(MakeLine("[" + std::string(section) + "]", kLineEnd));
        lines.push_back(MakeLine(text, kLineEnd));
        return true;
    }
    size_t after = r.first;  // just behind the last non-blank line of the section
    for (size_t i = r.first; i < r.last; ++i) {
        if (lines[i].kind == Line::Entry && SameName(lines[i].name(), key)) {
            if (lines[i].text == text)
                return false;
            lines[i] = MakeLine(text, kLineEnd);
            return true;
        }
        if (!Trim(lines[i].text).empty())
            after = i + 1;
    }
    EndLastLine(lines, after);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), MakeLine(text, kLineEnd));
    return true;
}

bool DeleteKey(std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Range r = FindSection(lines, section);
    bool changed = false;
    for (size_t i = r.last; i-- > r.first;)
        if (lines[i].kind == Line::Entry && SameName(lines[i].name(), key)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    return changed;
}

bool DeleteSection(std::vector<Line>& lines, std::string_view section)
{
    bool changed = false;
    for (Range r = FindSection(lines, section); r.found; r = FindSection(lines, section, r.first - 1)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.first - 1),
                    lines.begin() + static_cast<std::ptrdiff_t>(r.last));
        changed = true;
    }
    return changed;
}

// Copies the names as a NUL-separated list with a final NUL; Windows' count.
uint32_t CopyList(const std::vector<std::string_view>& items, char* buffer, uint32_t size)
{
    if (size < 2) {
        if (size == 1)
            buffer[0] = 0;
        return 0;
    }
    uint32_t pos = 0;
    for (std::string_view item : items) {
        if (pos + item.size() + 1 > size - 1) {
            uint32_t room = size - 2 - pos;
            memcpy(buffer + pos, item.data(), std::min<size_t>(item.size(), room));
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        memcpy(buffer + pos, item.data(), item.size());
        pos += static_cast<uint32_t>(item.size());
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    return pos;
}

uint32_t CopyValue(std::string_view value, char* buffer, uint32_t size)
{
    size_t n = std::min<size_t>(value.size(), size - 1);
    memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

}  // namespace

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                  uint32_t size, const char* file)
{
    if (!buffer || size == 0)
        return 0;
    std::vector<Line> lines = Load(file);
    std::vector<std::string_view> names;
    if (!section) {
        for (const Line& l : lines)
            if (l.kind == Line::Header)
                names.push_back(l.name());
        return CopyList(names, buffer, size);
    }
    Range r = FindSection(lines, Trim(section));
    if (!key) {
        for (size_t i = r.first; i < r.last; ++i)
            if (lines[i].kind == Line::Entry)
                names.push_back(lines[i].name());
        return CopyList(names, buffer, size);
    }
    for (size_t i = r.first; i < r.last; ++i)
        if (lines[i].kind == Line::Entry && SameName(lines[i].name(), Trim(key)))
            return CopyValue(lines[i].value(), buffer, size);
    return CopyValue(Trim(defaultValue ? defaultValue : ""), buffer, size);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* file)
{
    if (!buffer || size == 0)
        return 0;
    std::vector<Line> lines = Load(file);
    std::vector<std::string> texts;
    if (section) {
        Range r = FindSection(lines, Trim(section));
        for (size_t i = r.first; i < r.last; ++i) {
            const Line& l = lines[i];
            if (l.kind != Line::Entry)
                continue;
            if (l.text.find('=') == std::string::npos)
                texts.emplace_back(Trim(l.text));
            else
                texts.push_back(std::string(l.name()) + "=" + std::string(l.rawValue()));
        }
    }
    std::vector<std::string_view> items(texts.begin(), texts.end());
    return CopyList(items, buffer, size);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file)
{
    if (!section || !file || !*file)
        return false;
    std::string_view name = Trim(OneLine(section));
    if (!key)
        return Rewrite(file, false, [&](std::vector<Line>& lines) { return DeleteSection(lines, name); });
    std::string_view k = Trim(OneLine(key));
    if (!value)
        return Rewrite(file, false, [&](std::vector<Line>& lines) { return DeleteKey(lines, name, k); });
    std::string_view v = OneLine(value);
    return Rewrite(file, true, [&](std::vector<Line>& lines) { return SetKey(lines, name, k, v); });
}

}  // namespace platform
