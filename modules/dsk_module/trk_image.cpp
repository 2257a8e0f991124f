/*
 * Turns the text of a track image into TrackBuffers and back, and moves that text between memory
 * and disk. Loading reads the file whole under a size limit, checks the header line and then fills
 * the caller's tracks; saving formats the tracks into one string, which goes to a temporary file
 * that is renamed over the image. The swap and the removal of stray temporaries both run under an
 * exclusive lock of the image file, so that one instance does not delete the temporary another is
 * still writing. Nothing is kept here between calls.
 */
#include "modules/dsk_module/trk_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/dsk_module/image_unit.h"
#include "platform/os/regular_file.h"
#include "sorvex/string_format.h"

namespace {

constexpr std::string_view kHeaderStart = "TYPE[";
constexpr std::string_view kHeaderWord = "TRK:FD5]";
// The longest track line the writer makes: the prefix with the largest numbers, three (MY) or
// six (MX) characters per value and CR LF; a header line is allowed some text after its word.
constexpr size_t kLongestPrefix = sizeof "[79:1][6250:6250]" - 1;
constexpr size_t kHeaderRoom = 4096;

// The prefix is 17 characters, so a full MY line is 17 + 18750 + 2 = 18769 and the limit 160 *
// 18769 + 4096 = 3007136 bytes; for MX it is 160 * 9391 + 4096 = 1506656.
size_t LargestTrkFile(TrkForm form)
{
    const size_t line =
        kLongestPrefix + (form == TrkForm::MX ? 6 * size_t(kMxTrackWords) : 3 * size_t(kMyTrackBytes)) + 2;
    return kHeaderRoom + kTrkTracks * line;
}

// Appends a blank and the byte as two hexadecimal digits, small letters for a marked byte.
void AppendHexByte(std::string& text, unsigned byte, bool marked)
{
    // The case of the letters is the sole place where the text keeps a clock mark, and TokenReader
    // takes it back for "a1" and "c2" alone.
    const char* digits = marked ? "0123456789abcdef" : "0123456789ABCDEF";
    text += ' ';
    text += digits[(byte >> 4) & 0xF];
    text += digits[byte & 0xF];
}

// CR counts as a blank, so lines cut at LF lose the CR of a CR LF without further work.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads a decimal number as scanf's %d does; false when none is there.
bool ScanInt(std::string_view s, size_t& pos, int& value)
{
    // Works on a copy of pos, so a failed scan leaves both pos and value as they were.
    size_t p = pos;
    while (p < s.size() && (IsBlank(s[p]) || s[p] == '\n' || s[p] == '\v' || s[p] == '\f'))
        ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    if (p >= s.size() || s[p] < '0' || s[p] > '9')
        return false;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Stops adding once v has reached INT_MAX, which keeps it far below overflow, but goes on
        // consuming digits so that the scan ends after the whole number.
        if (v < INT_MAX)
            v = v * 10 + (s[p] - '0');
        ++p;
    }
    if (v > INT_MAX)
        v = INT_MAX;
    value = static_cast<int>(negative ? -v : v);
    pos = p;
    return true;
}

bool ScanChar(std::string_view s, size_t& pos, char c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// The pattern "[%d:%d][%d:%d]"; fields it does not reach keep their values.
size_t ScanPrefix(std::string_view line, int& t, int& s, int& l, int& c)
{
    // The chain stops at the first mismatch and pos stays there: "[05:1" sets t to 5 and s to 1
    // and leaves l and c alone. The last bracket is outside the condition because nothing depends
    // on it.
    size_t pos = 0;
    if (ScanChar(line, pos, '[') && ScanInt(line, pos, t) && ScanChar(line, pos, ':') && ScanInt(line, pos, s) &&
        ScanChar(line, pos, ']') && ScanChar(line, pos, '[') && ScanInt(line, pos, l) && ScanChar(line, pos, ':') &&
        ScanInt(line, pos, c))
        ScanChar(line, pos, ']');
    return pos;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Splits the rest of a line into blank-separated tokens.
class TokenReader {
public:
    TokenReader(std::string_view line, size_t pos) : line_(line), pos_(pos) {}

    // The next token's value (a token that is not two hex digits reads as 0), or
    // false at the end of the line. marked: the token is "a1" or "c2" in lower case.
    bool Next(uint8_t& value, bool& marked)
    {
        while (pos_ < line_.size() && IsBlank(line_[pos_]))
            ++pos_;
        if (pos_ >= line_.size())
            return false;
        size_t start = pos_;
        while (pos_ < line_.size() && !IsBlank(line_[pos_]))
            ++pos_;
        std::string_view tok = line_.substr(start, pos_ - start);
        // The first two characters decide: "A1F" gives 0xA1, a lone "F" gives 0.
        int hi = tok.size() >= 2 ? HexDigit(tok[0]) : -1;
        int lo = tok.size() >= 2 ? HexDigit(tok[1]) : -1;
        value = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi << 4 | lo);
        marked = tok.size() >= 2 && ((tok[0] == 'a' && tok[1] == '1') || (tok[0] == 'c' && tok[1] == '2'));
        return true;
    }

private:
    std::string_view line_;
    size_t pos_;
};

void ParseTrackLine(std::string_view line, size_t pos, int announced, TrkForm form, TrackBuffer& track)
{
    int capacity = static_cast<int>(track.values.size());
    // An MX line announces bytes, not words: 3124 gives 1562 words, and an odd last byte is
    // dropped.
    int count = form == TrkForm::MX ? announced / 2 : announced;
    if (count < 0)
        count = 0;
    if (count > capacity)
        count = capacity;
    TokenReader tokens(line, pos);
    for (int i = 0; i < count; ++i) {
        // Next leaves its arguments alone at the end of the line, so a line shorter than announced
        // is filled up with zeros, without marks.
        uint8_t hi = 0, lo = 0;
        bool marked = false, loMarked = false;
        tokens.Next(hi, marked);
        if (form == TrkForm::MX) {
            tokens.Next(lo, loMarked);
            track.values[i] = static_cast<uint16_t>(hi << 8 | lo);
        } else {
            // Marks are touched for MY alone, since MakeEmptyTracks leaves the MX vector empty.
            track.values[i] = hi;
            track.marks[i] = marked ? 1 : 0;
        }
    }
    track.count = count;
    // A repeated line for the same track may be shorter than the first, whose values would
    // otherwise remain behind the new count.
    std::fill(track.values.begin() + count, track.values.end(), 0);
}

enum class ReadResult { Read, NotFound, TooLarge };

// Reads a regular file of at most limit bytes whole; a folder, FIFO or device is not found.
ReadResult ReadWholeFile(const std::string& path, size_t limit, std::string& data)
{
    int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return ReadResult::NotFound;
    data.clear();
    struct stat st {};
    // A failed fstat is answered as TooLarge too, which LoadTrkFile turns into WrongHeader.
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        return ReadResult::TooLarge;
    }
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        data.append(buf, static_cast<size_t>(r));
        if (data.size() > limit) {  // grew since fstat
            close(fd);
            return ReadResult::TooLarge;
        }
    }
    close(fd);
    return ReadResult::Read;
}

// A single write may take fewer bytes than asked, so this goes on from where the last one ended. A
// result of 0 counts as failure, or the loop might not end.
bool WriteAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size()) {
        ssize_t r = write(fd, content.data() + done, content.size() - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool CreateFromTemplate(const std::string& path)
{
    // O_EXCL matters because ReadWholeFile reports a folder or device as NotFound as well:
    // whatever already stands at the path makes this fail instead of being opened and written.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, TrkTemplate());
    // Some file systems report a failed write as late as close, so its result counts.
    if (close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace

bool IsTrkImagePath(const std::string& path)
{
    // The dot and three letters make 4: in "a.TRK" the dot is at 1 and the size is 5.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4)
        return false;
    std::string ext = path.substr(dot + 1);
    // toupper is undefined for negative values, which a plain char above 0x7F may be.
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "TRK";
}

int TrkCapacity(TrkForm form)
{
    return form == TrkForm::MX ? kMxTrackWords : kMyTrackBytes;
}

void EmptyTrack(TrackBuffer& track)
{
    track.count = 0;
    track.modified = false;
    std::fill(track.values.begin(), track.values.end(), 0);
    std::fill(track.marks.begin(), track.marks.end(), 0);
}

std::vector<TrackBuffer> MakeEmptyTracks(TrkForm form)
{
    std::vector<TrackBuffer> tracks(kTrkTracks);
    for (TrackBuffer& t : tracks) {
        t.values.assign(TrkCapacity(form), 0);
        if (form == TrkForm::MY)
            t.marks.assign(TrkCapacity(form), 0);
    }
    return tracks;
}

std::string TrkTemplate()
{
    // All of side 0 comes before side 1; ParseTrkTracks needs this order, as it tells the sides
    // apart by the track number falling back.
    std::string text = "TYPE[TRK:FD5]\r\n";
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < kTrkCylinders; ++t)
            text += FormatText("[%02i:%i][0:0]\r\n", t, side);
    return text;
}

bool ParseTrkHeader(std::string_view data, std::string& header)
{
    // Without a LF the whole data is the first line, so a file holding just the header still
    // passes.
    std::string_view line = data.substr(0, data.find('\n'));
    if (line.substr(0, kHeaderStart.size()) != kHeaderStart)
        return false;
    size_t p = kHeaderStart.size();
    while (p < line.size() && IsBlank(line[p]))
        ++p;
    size_t end = p;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    // The word must end at a blank or the line's end: "TYPE[TRK:FD5] text" passes,
    // "TYPE[TRK:FD5]x" does not.
    if (line.substr(p, end - p) != kHeaderWord)
        return false;
    // The line keeps its CR and any text after the word, so a later save writes the header back as
    // it was found.
    header.assign(line);
    header += '\n';
    return true;
}

void ParseTrkTracks(std::string_view data, TrkForm form, std::vector<TrackBuffer>& tracks)
{
    for (TrackBuffer& t : tracks)
        EmptyTrack(t);
    size_t lf = data.find('\n');
    if (lf == std::string_view::npos)
        return;
    std::string_view rest = data.substr(lf + 1);
    int side = 0;
    int previous = -1;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line[0] != '[')
            continue;
        // The -1 survives when the line has no track number, which ends the parse below; a number
        // above 79 merely skips its line.
        int t = -1, s = -1, l = 0, c = 0;
        size_t pos = ScanPrefix(line, t, s, l, c);
        if (t > kTrkCylinders - 1)
            continue;
        if (t < 0)
            return;
        // The side comes from the order of the lines, and the scanned s is not used. After 78, 79
        // a 0 starts side 1, where track 5 goes to index 85; a second fall ends the parse. An
        // equal number is no fall and fills the same track again.
        if (previous >= 0 && t < previous) {
            if (side == 1)
                return;
            side = 1;
        }
        size_t index = static_cast<size_t>(side * kTrkCylinders + t);
        if (index < tracks.size())
            ParseTrackLine(line, pos, c, form, tracks[index]);
        previous = t;
    }
}

std::string FormatTrkImage(const std::string& header, TrkForm form, const std::vector<TrackBuffer>& tracks)
{
    std::string text = header;
    // Room for full tracks, about 1.50 million characters for MX and 3.00 million for MY, so that
    // the text does not have to be moved while it grows.
    text.reserve(form == TrkForm::MX ? 1600000 : 3100000);
    for (int i = 0; i < kTrkTracks && i < static_cast<int>(tracks.size()); ++i) {
        const TrackBuffer& track = tracks[i];
        int cylinder = i % kTrkCylinders;
        int side = i / kTrkCylinders;
        int count = std::min<int>(track.count, static_cast<int>(track.values.size()));
        if (form == TrkForm::MX) {
            // The second number is in bytes, the counterpart of the halving in ParseTrackLine.
            text += FormatText("[%02i:%i][%i:%i]", cylinder, side, 3125, 2 * count);
            for (int w = 0; w < count; ++w) {
                AppendHexByte(text, track.values[w] >> 8, false);
                AppendHexByte(text, track.values[w] & 0xFF, false);
            }
        } else {
            text += FormatText("[%02i:%i][%i:%i]", cylinder, side, 6250, count);
            for (int b = 0; b < count; ++b) {
                bool marked = b < static_cast<int>(track.marks.size()) && track.marks[b];
                AppendHexByte(text, track.values[b] & 0xFF, marked);
            }
        }
        text += "\r\n";
    }
    return text;
}

TrkLoadResult LoadTrkFile(const std::string& fullPath, bool create, TrkForm form, std::string& header,
                          std::vector<TrackBuffer>& tracks)
{
    std::string data;
    const size_t limit = LargestTrkFile(form);
    ReadResult read = ReadWholeFile(fullPath, limit, data);
    // Creation is tried after a failed read, never before, and the new file is read back so that
    // it takes the same path as an old one.
    if (read == ReadResult::NotFound && create && CreateFromTemplate(fullPath))
        read = ReadWholeFile(fullPath, limit, data);
    if (read == ReadResult::NotFound)
        return TrkLoadResult::NotFound;
    // Larger than 160 of the longest track lines: no track image.
    if (read == ReadResult::TooLarge)
        return TrkLoadResult::WrongHeader;
    // An empty file is treated as a new image whether or not create is set. The result of the
    // replacement is ignored: a file that cannot be written still loads as empty tracks.
    if (data.empty()) {
        data = TrkTemplate();
        ReplaceFileContent(fullPath, data);
    }
    std::string newHeader;
    if (!ParseTrkHeader(data, newHeader))
        return TrkLoadResult::WrongHeader;
    // What an interrupted write-back left beside the image goes.
    RemoveStrayTrkTemporaries(fullPath);
    // header and tracks change from here on, after the last check that can fail.
    header = newHeader;
    ParseTrkTracks(data, form, tracks);
    return TrkLoadResult::Loaded;
}

namespace {

// The file a path names (through symbolic links), split into its folder (ending in '/') and name.
bool RealFile(const std::string& fullPath, std::string& folder, std::string& base)
{
    // Symbolic links are resolved first because a rename over a link would replace the link and
    // leave the file behind it unchanged. The path must exist, and the returned string belongs to
    // the caller.
    char* real = realpath(fullPath.c_str(), nullptr);
    if (!real)
        return false;
    std::string target = real;
    std::free(real);
    size_t slash = target.rfind('/');
    folder = target.substr(0, slash + 1);
    base = target.substr(slash + 1);
    return true;
}

// Runs work under an exclusive lock of the file at path, while it stays the file there (another
// instance may replace it meanwhile); false when the file cannot be locked.
template <class Work>
bool WithFileLocked(const std::string& path, Work work)
{
    for (;;) {
        int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // flock locks the opened file, not its name. While this call waited, the lock's holder may
        // have renamed a new file into place; then the inode differs and the loop starts again
        // with the file now there. Closing the descriptor gives the lock up.
        struct stat held, now;
        bool ok = locked == 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0;
        if (ok && (now.st_ino != held.st_ino || now.st_dev != held.st_dev)) {
            close(fd);
            continue;
        }
        ok = ok && work(held);
        close(fd);
        return ok;
    }
}

}  // namespace

void RemoveStrayTrkTemporaries(const std::string& fullPath)
{
    std::string folder, base;
    if (RealFile(fullPath, folder, base))
        WithFileLocked(folder + base, [&](const struct stat&) {
            // ReplaceFileContent holds the same lock while its temporary exists, so what is found
            // here belongs to a write that did not finish.
            platform::RemoveStrayTemporaries(folder, base);
            return true;
        });
}

bool ReplaceFileContent(const std::string& fullPath, const std::string& content)
{
    std::string folder, base;
    if (!RealFile(fullPath, folder, base))
        return false;
    const std::string target = folder + base;
    return WithFileLocked(target, [&](const struct stat& st) {
        // A file without write permission keeps its content, as a sector image does.
        if (IsImageFileWriteProtected(target))
            return false;
        platform::RemoveStrayTemporaries(folder, base);
        // The temporary stands in the image's own folder because rename works within one file
        // system only. mkostemp puts the real name into temp, which the rename and unlink below
        // use.
        std::string temp = folder + "." + base + ".XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Another owner cannot be kept by an unprivileged user; the mode still is.
        }
        // The mode is set after the owner, since a change of owner may clear mode bits. fsync
        // comes before the rename, so that the image's name does not pass to content that has not
        // reached the disk.
        bool ok = WriteAll(fd, content) && fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
        if (close(fd) != 0)
            ok = false;
        // Until the rename succeeds the old file is unchanged, so a failure has just the temporary
        // to remove.
        if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
            unlink(temp.c_str());
            return false;
        }
        return true;
    });
}
