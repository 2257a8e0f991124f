// Profile ("INI") files with the behaviour the settings code relies on.
//
// Sections and keys match without regard to letter case (ASCII and Cyrillic
// Windows-1251 letters). Every call reads the file as it is on disk now. A
// missing key reads as the default, an empty value as nothing; surrounding
// blanks (carriage returns too) and one pair of enclosing double or single
// quotes are removed. Lines whose first non-blank character is ';' or '#' are
// comments; there are no inline comments. A header's name runs to the ']' that
// only blanks or a comment follow, so it may hold ']'. A write replaces the
// first matching key in place, appends a new key at the end of its section and
// a new section at the end of the file, keeps every other line as it was and
// writes "key=value" with the line end the file already has (CRLF in a new
// file). The file is rewritten through a
// temporary file in the same folder and rename, keeping its mode, owner and
// group; a file with other hard links, or in a folder where no temporary file
// can be made, is rewritten in place from a complete copy in memory. Writes are
// serialised by a mutex in the process and flock across processes. Bytes are
// passed through unchanged; LF and CRLF are both read. Only regular files are
// read or written: a folder, FIFO, socket or device reads as a missing file and
// is never written. Parsed files are kept while their size, times and inode stay.
// File names use '/' or '\' as separator; a relative name is taken from the
// current directory.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Copies the value of key in section into buffer (at most size - 1 bytes, NUL
// terminated) and returns its length. A null key lists the section's keys, a
// null section the file's section names, each NUL terminated, with one more
// NUL at the end.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                  uint32_t size, const char* file);

// Copies the lines of section ("key=value", or the line as written when it has
// no '='), each NUL terminated, with one more NUL at the end. The result is the
// number of bytes before that last NUL; size - 2 when the buffer was too small.
uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* file);

// Writes key=value into section, creating file, section and key as needed. A
// null key deletes the section, a null value deletes the key. A value is cut
// at its first CR or LF, so a write never adds lines of its own.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

// While one lives, the key writes into its file (named as the writers name it) are held in
// memory and read back from there, and go out in one rewrite when it ends or is flushed; a
// section delete writes what was held first. Nested batches of one file share the writes.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(const char* file);
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;
    bool Flush();

private:
    std::string path_;
};

}  // namespace platform
