#include "platform/os/profile.h"

#include "platform/os/regular_file.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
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
    constexpr unsigned char kPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
                                           {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
                                           {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    for (const auto& p : kPairs)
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

// A carriage return counts too: a line that ends in CR CR LF holds no CR of its own.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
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
    enum Kind { kOther, kHeader, kEntry };
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without one)
    Kind kind = kOther;
    std::string_view name() const
    {
        std::string_view t = Trim(text);
        if (kind == kHeader) {
            t.remove_prefix(1);
            return Trim(t.substr(0, HeaderEnd(t)));
        }
        return Trim(t.substr(0, t.find('=')));
    }
    // The ']' that closes a header: the first one that only blanks or a comment follow, else the
    // last, so that a name holding ']' (an object alias such as "A]B") is found where it was written.
    static size_t HeaderEnd(std::string_view t)
    {
        for (size_t close = t.find(']'); close != std::string_view::npos; close = t.find(']', close + 1)) {
            std::string_view rest = Trim(t.substr(close + 1));
            if (rest.empty() || rest.front() == ';' || rest.front() == '#')
                return close;
        }
        return t.rfind(']');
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
        l.kind = Line::kOther;
    else if (t.front() == '[')
        l.kind = Line::kHeader;
    else
        l.kind = Line::kEntry;
    return l;
}

// The line end new lines get: the one the file's first line ends with, CR LF for a new file.
std::string LineEndOf(const std::vector<Line>& lines)
{
    for (const Line& l : lines)
        if (!l.end.empty())
            return l.end;
    return kLineEnd;
}

std::string Folded(std::string_view name)
{
    std::string f(name);
    for (char& c : f)
        c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    return f;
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
    size_t size = 0;
    for (const Line& l : lines)
        size += l.text.size() + l.end.size();
    out.reserve(size);
    for (const Line& l : lines)
        out.append(l.text).append(l.end);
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
        if (lines[i].kind != Line::kHeader || !SameName(lines[i].name(), section))
            continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != Line::kHeader)
            ++j;
        return {i + 1, j, true};
    }
    return {};
}

// A file's lines with an index of the first section of each name and the first key of each
// name in it, so that one read costs no more than a lookup.
struct Document {
    std::vector<Line> lines;
    std::unordered_map<std::string, Range> sections;
    std::unordered_map<std::string, size_t> keys;  // folded section, NUL, folded key -> line

    explicit Document(std::vector<Line> parsed) : lines(std::move(parsed))
    {
        const std::string* current = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (l.kind == Line::kHeader) {
                auto [it, fresh] = sections.try_emplace(Folded(l.name()), Range{i + 1, lines.size(), true});
                if (current)
                    sections[*current].last = i;
                current = fresh ? &it->first : nullptr;
            } else if (l.kind == Line::kEntry && current) {
                keys.try_emplace(*current + '\0' + Folded(l.name()), i);
            }
        }
    }
    Range Section(std::string_view name) const
    {
        auto it = sections.find(Folded(name));
        return it == sections.end() ? Range{} : it->second;
    }
    const Line* Key(std::string_view section, std::string_view key) const
    {
        auto it = keys.find(Folded(section) + '\0' + Folded(key));
        return it == keys.end() ? nullptr : &lines[it->second];
    }
};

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
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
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

// What tells one version of a file from the next.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const Stamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp StampOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The writes into one file held back by a ProfileWriteBatch, in order, and the value each key
// will have (none: deleted) for the reads meanwhile.
struct Batch {
    std::string path;
    int holders = 0;
    struct Op {
        std::string section, key;
        std::optional<std::string> value;
    };
    std::vector<Op> ops;
    std::unordered_map<std::string, std::optional<std::string>> pending;
};

// Parsed files, revalidated against the file on disk at every call, and the open batches.
std::mutex gStateMutex;
std::unordered_map<std::string, std::pair<Stamp, std::shared_ptr<const Document>>> gCache;
std::unordered_map<std::string, Batch> gBatches;  // by the file name as given
constexpr size_t kCachedFiles = 16;

void Remember(const std::string& path, const Stamp& stamp, std::shared_ptr<const Document> doc)
{
    std::lock_guard<std::mutex> guard(gStateMutex);
    if (gCache.size() >= kCachedFiles)
        gCache.clear();
    gCache[path] = {stamp, std::move(doc)};
}

// The parsed file when it is still the version of that stamp.
std::shared_ptr<const Document> Remembered(const std::string& path, const Stamp& stamp)
{
    std::lock_guard<std::mutex> guard(gStateMutex);
    auto it = gCache.find(path);
    return it != gCache.end() && it->second.first == stamp ? it->second.second : nullptr;
}

// The file's lines as on disk now; none when it is missing or no regular file.
std::shared_ptr<const Document> Load(const std::string& path)
{
    static const auto kEmpty = std::make_shared<const Document>(std::vector<Line>{});
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kEmpty;
    if (std::shared_ptr<const Document> doc = Remembered(path, StampOf(st)))
        return doc;
    int fd = OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return kEmpty;
    std::string content;
    bool ok = ReadAll(fd, content) && fstat(fd, &st) == 0;
    close(fd);
    if (!ok)
        return kEmpty;
    auto doc = std::make_shared<const Document>(Parse(content));
    Remember(path, StampOf(st), doc);
    return doc;
}

bool WriteAll(int fd, const std::string& data, off_t at = -1)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = at < 0 ? write(fd, data.data() + done, data.size() - done)
                           : pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes content over the open file itself: for a file with other hard links, or in a folder
// where no temporary file can be made. The whole content is in memory before the first byte.
bool WriteInPlace(int fd, const std::string& content, std::optional<Stamp>& written)
{
    struct stat st {};
    if (!WriteAll(fd, content, 0) || ftruncate(fd, static_cast<off_t>(content.size())) != 0 || fsync(fd) != 0)
        return false;
    if (fstat(fd, &st) == 0)
        written = StampOf(st);
    return true;
}

// Replaces path by content through a temporary file in the same folder that gets the file's
// mode, owner and group; falls back to writing in place where that cannot keep them. written is
// the stamp of the new version while the file is still that version. With kept given, the two
// names are exchanged where the file system can, and kept names the replaced version then.
bool Replace(const std::string& path, int fd, const struct stat& held, const std::string& content,
             std::optional<Stamp>& written, std::string* kept)
{
    if (held.st_nlink > 1)
        return WriteInPlace(fd, content, written);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    RemoveStrayTemporaries(folder, base);
    std::string temp = folder + "." + base + ".XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return WriteInPlace(fd, content, written);
    struct stat made {};
    bool owned = fstat(out, &made) == 0 && ((made.st_uid == held.st_uid && made.st_gid == held.st_gid) ||
                                            fchown(out, held.st_uid, held.st_gid) == 0);
    if (!owned) {
        close(out);
        unlink(temp.c_str());
        return WriteInPlace(fd, content, written);
    }
    bool ok = WriteAll(out, content) && fchmod(out, held.st_mode & 07777) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok && kept && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        *kept = temp;
    if (ok && (!kept || kept->empty()) && rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (ok) {
        // The rename changed the new file's ctime; another process may have replaced it since.
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 && now.st_ino == made.st_ino && now.st_dev == made.st_dev)
            written = StampOf(now);
        return true;
    }
    unlink(temp.c_str());
    return false;
}

std::mutex gWriteMutex;

// While a batch of the file is open, the version a rewrite replaced stays under its temporary name
// (a crash leaves it to the next rewrite's clean-up): a later rewrite back to exactly its bytes, as a
// load's guard keys set and cleared again, renames it back instead of writing and flushing them again.
// Under gWriteMutex.
struct KeptVersion {
    std::string name;
    std::string content;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
};
std::unordered_map<std::string, KeptVersion> gKept;  // by the file name as given

void DropKeptVersion(const std::string& path)
{
    auto it = gKept.find(path);
    if (it == gKept.end())
        return;
    unlink(it->second.name.c_str());
    gKept.erase(it);
}

// Puts the kept version back when it holds content and is as it was kept.
bool RestoreKeptVersion(const std::string& path, const std::string& target, const std::string& content,
                        std::optional<Stamp>& written)
{
    auto it = gKept.find(path);
    if (it == gKept.end() || it->second.content != content)
        return false;
    const KeptVersion& kept = it->second;
    struct stat st {};
    if (lstat(kept.name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_dev != kept.dev ||
        st.st_ino != kept.ino || st.st_size != static_cast<off_t>(content.size()) ||
        st.st_mtim.tv_sec != kept.mtime.tv_sec || st.st_mtim.tv_nsec != kept.mtime.tv_nsec ||
        rename(kept.name.c_str(), target.c_str()) != 0)
        return false;
    struct stat now {};
    if (stat(target.c_str(), &now) == 0 && now.st_ino == kept.ino && now.st_dev == kept.dev)
        written = StampOf(now);
    gKept.erase(it);
    return true;
}

Batch* BatchOf(const std::string& path);

bool IsBatchOpen(const std::string& path)
{
    std::lock_guard<std::mutex> guard(gStateMutex);
    return BatchOf(path) != nullptr;
}

// Says once per file that it cannot be written.
void WarnNotWritable(const std::string& path, int error)
{
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> guard(mutex);
    if (warned.insert(path).second)
        std::fprintf(stderr, "Settings file %s cannot be written: %s\n", path.c_str(), std::strerror(error));
}

// Read-modify-write of one file under the process mutex and an exclusive
// flock. edit returns false when it changed nothing. A missing file is created
// only when create is set; otherwise editing a missing file succeeds at once.
bool Rewrite(const std::string& path, bool create, const std::function<bool(std::vector<Line>&)>& edit)
{
    std::lock_guard<std::mutex> guard(gWriteMutex);
    for (;;) {
        // Through a symbolic link the target is rewritten, next to itself.
        char real[PATH_MAX];
        std::string target = realpath(path.c_str(), real) ? std::string(real) : path;
        int fd = OpenRegularFile(target.c_str(), O_RDWR | (create ? O_CREAT : 0), 0666);
        if (fd < 0) {
            if (errno == ENOENT)
                return !create;
            WarnNotWritable(path, errno);
            return false;
        }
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
        // The version read last is taken from memory; what is written is kept as the next.
        const bool keep = IsBatchOpen(path);
        std::vector<Line> lines;
        std::string before;
        bool ok = true;
        if (std::shared_ptr<const Document> doc = Remembered(path, StampOf(held))) {
            lines = doc->lines;
            if (keep)
                before = Join(doc->lines);
        } else {
            ok = ReadAll(fd, before);
            lines = Parse(before);
        }
        std::optional<Stamp> written;
        if (ok && edit(lines)) {
            const std::string content = Join(lines);
            if (!RestoreKeptVersion(path, target, content, written)) {
                DropKeptVersion(path);
                std::string kept;
                ok = Replace(target, fd, held, content, written, keep ? &kept : nullptr);
                if (!kept.empty())
                    gKept[path] = {kept, std::move(before), held.st_dev, held.st_ino, held.st_mtim};
            }
        }
        close(fd);
        if (written)
            Remember(path, *written, std::make_shared<const Document>(std::move(lines)));
        return ok;
    }
}

void EndLastLine(std::vector<Line>& lines, size_t before, const std::string& eol)
{
    if (before > 0 && lines[before - 1].end.empty())
        lines[before - 1].end = eol;
}

bool SetKey(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value)
{
    const std::string eol = LineEndOf(lines);
    std::string text = std::string(key) + "=" + std::string(value);
    Range r = FindSection(lines, section);
    if (!r.found) {
        EndLastLine(lines, lines.size(), eol);
        std::string header(1, '[');
        header.append(section);
        header += ']';
        lines.push_back(MakeLine(header, eol));
        lines.push_back(MakeLine(text, eol));
        return true;
    }
    size_t after = r.first;  // just behind the last non-blank line of the section
    for (size_t i = r.first; i < r.last; ++i) {
        if (lines[i].kind == Line::kEntry && SameName(lines[i].name(), key)) {
            if (lines[i].text == text)
                return false;
            lines[i] = MakeLine(text, lines[i].end.empty() ? eol : lines[i].end);
            return true;
        }
        if (!Trim(lines[i].text).empty())
            after = i + 1;
    }
    EndLastLine(lines, after, eol);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), MakeLine(text, eol));
    return true;
}

bool DeleteKey(std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Range r = FindSection(lines, section);
    bool changed = false;
    for (size_t i = r.last; i-- > r.first;)
        if (lines[i].kind == Line::kEntry && SameName(lines[i].name(), key)) {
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

bool ApplyOps(std::vector<Line>& lines, const std::vector<Batch::Op>& ops)
{
    bool changed = false;
    for (const Batch::Op& op : ops)
        changed |= op.value ? SetKey(lines, op.section, op.key, *op.value) : DeleteKey(lines, op.section, op.key);
    return changed;
}

std::string PendingKey(std::string_view section, std::string_view key)
{
    return Folded(section) + '\0' + Folded(key);
}

// The batch of the file, under gStateMutex; none when writes go straight to it.
Batch* BatchOf(const std::string& path)
{
    auto it = gBatches.find(path);
    return it == gBatches.end() ? nullptr : &it->second;
}

// The file's lines with the held-back writes applied, for the reads that list.
std::shared_ptr<const Document> View(const std::string& path)
{
    std::shared_ptr<const Document> disk = Load(path);
    std::vector<Batch::Op> ops;
    {
        std::lock_guard<std::mutex> guard(gStateMutex);
        if (Batch* b = BatchOf(path))
            ops = b->ops;
    }
    if (ops.empty())
        return disk;
    std::vector<Line> lines = disk->lines;
    ApplyOps(lines, ops);
    return std::make_shared<const Document>(std::move(lines));
}

bool FlushBatch(const std::string& path)
{
    std::vector<Batch::Op> ops;
    {
        std::lock_guard<std::mutex> guard(gStateMutex);
        Batch* b = BatchOf(path);
        if (!b || b->ops.empty())
            return true;
        ops.swap(b->ops);
        b->pending.clear();
    }
    bool create = false;
    for (const Batch::Op& op : ops)
        create |= op.value.has_value();
    return Rewrite(path, create, [&](std::vector<Line>& lines) { return ApplyOps(lines, ops); });
}

// Copies the names as a NUL-separated list with a final NUL; Windows' count.
// A list longer than the buffer is cut inside an item, which then ends with two NULs.
uint32_t CopyList(const std::vector<std::string_view>& items, char* buffer, uint32_t size)
{
    if (size < 2) {
        if (size == 1)
            buffer[0] = 0;
        return 0;
    }
    uint32_t pos = 0;
    for (std::string_view item : items) {
        if (uint64_t(pos) + item.size() + 1 > size - 1) {
            uint32_t room = pos < size - 2 ? size - 2 - pos : 0;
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
    const std::string path = file ? FileName(file) : std::string();
    std::vector<std::string_view> names;
    if (!section || !key) {
        std::shared_ptr<const Document> doc = View(path);
        const std::vector<Line>& lines = doc->lines;
        if (!section) {
            for (const Line& l : lines)
                if (l.kind == Line::kHeader)
                    names.push_back(l.name());
            return CopyList(names, buffer, size);
        }
        Range r = doc->Section(Trim(section));
        for (size_t i = r.first; i < r.last; ++i)
            if (lines[i].kind == Line::kEntry)
                names.push_back(lines[i].name());
        return CopyList(names, buffer, size);
    }
    std::string_view s = Trim(section), k = Trim(key);
    {
        std::lock_guard<std::mutex> guard(gStateMutex);
        if (Batch* b = BatchOf(path)) {
            auto it = b->pending.find(PendingKey(s, k));
            if (it != b->pending.end()) {
                if (it->second) {
                    const Line written = MakeLine(std::string(k) + "=" + *it->second, "");
                    return CopyValue(written.value(), buffer, size);
                }
                return CopyValue(Trim(defaultValue ? defaultValue : ""), buffer, size);
            }
        }
    }
    std::shared_ptr<const Document> doc = Load(path);
    if (const Line* l = doc->Key(s, k))
        return CopyValue(l->value(), buffer, size);
    return CopyValue(Trim(defaultValue ? defaultValue : ""), buffer, size);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* file)
{
    if (!buffer || size == 0)
        return 0;
    std::shared_ptr<const Document> doc = View(file ? FileName(file) : std::string());
    const std::vector<Line>& lines = doc->lines;
    std::vector<std::string> texts;
    if (section) {
        Range r = doc->Section(Trim(section));
        for (size_t i = r.first; i < r.last; ++i) {
            const Line& l = lines[i];
            if (l.kind != Line::kEntry)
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
    const std::string path = FileName(file);
    std::string_view name = Trim(OneLine(section));
    if (!key) {
        // A whole section goes at once, after what was held back.
        FlushBatch(path);
        return Rewrite(path, false, [&](std::vector<Line>& lines) { return DeleteSection(lines, name); });
    }
    std::string_view k = Trim(OneLine(key));
    std::optional<std::string> v;
    if (value)
        v = std::string(OneLine(value));
    {
        std::lock_guard<std::mutex> guard(gStateMutex);
        if (Batch* b = BatchOf(path)) {
            b->ops.push_back({std::string(name), std::string(k), v});
            b->pending[PendingKey(name, k)] = v;
            return true;
        }
    }
    if (!v)
        return Rewrite(path, false, [&](std::vector<Line>& lines) { return DeleteKey(lines, name, k); });
    return Rewrite(path, true, [&](std::vector<Line>& lines) { return SetKey(lines, name, k, *v); });
}

ProfileWriteBatch::ProfileWriteBatch(const char* file) : path_(file ? FileName(file) : std::string())
{
    std::lock_guard<std::mutex> guard(gStateMutex);
    Batch& b = gBatches[path_];
    b.path = path_;
    ++b.holders;
}

ProfileWriteBatch::~ProfileWriteBatch()
{
    Flush();
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(gStateMutex);
        if (Batch* b = BatchOf(path_); b && --b->holders == 0) {
            gBatches.erase(path_);
            last = true;
        }
    }
    if (last) {
        std::lock_guard<std::mutex> guard(gWriteMutex);
        DropKeptVersion(path_);
    }
}

bool ProfileWriteBatch::Flush()
{
    return FlushBatch(path_);
}

}  // namespace platform
