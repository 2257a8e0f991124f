// The text track image: a header line "TYPE[TRK:FD5]" and one line per track side
// holding the track exactly as the controller sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// MX lines carry 16-bit words (high byte first), MY lines MFM bytes with clock marks.
enum class TrkForm { MX, MY };

constexpr int kTrkCylinders = 80;
constexpr int kTrkTracks = 2 * kTrkCylinders;  // side s, track t at s * 80 + t
constexpr int kMxTrackWords = 1562;
constexpr int kMyTrackBytes = 6250;

// A drive takes a track image for a path ending in ".TRK" (any case).
bool IsTrkImagePath(const std::string& path);

// Words (MX) or bytes (MY) a track holds.
int TrkCapacity(TrkForm form);

// One side of one cylinder as kept in memory.
struct TrackBuffer {
    int count = 0;                 // values on the track
    bool modified = false;         // written since loaded
    std::vector<uint16_t> values;  // MX words or MY bytes, capacity entries
    std::vector<uint8_t> marks;    // MY: the byte was written without clock
};

// Empties the track in place (the emulation thread may be reading its buffers).
void EmptyTrack(TrackBuffer& track);

// 160 empty tracks of the form's capacity.
std::vector<TrackBuffer> MakeEmptyTracks(TrkForm form);

// The file of a new image: the header and 160 empty track lines.
std::string TrkTemplate();

// Checks the first line; on success stores it (its text and a LF) in header.
bool ParseTrkHeader(std::string_view data, std::string& header);

// Empties every track, then fills them from the track lines after the header.
void ParseTrkTracks(std::string_view data, TrkForm form, std::vector<TrackBuffer>& tracks);

// The whole file text: the stored header line and the 160 track lines.
std::string FormatTrkImage(const std::string& header, TrkForm form, const std::vector<TrackBuffer>& tracks);

enum class TrkLoadResult { Loaded, NotFound, WrongHeader };

// Reads a TRK file (creating it from the template when asked, filling an empty one)
// into header and tracks; the tracks are left as they were unless the header is good.
TrkLoadResult LoadTrkFile(const std::string& fullPath, bool create, TrkForm form, std::string& header,
                          std::vector<TrackBuffer>& tracks);

// Removes the temporary files an interrupted ReplaceFileContent left beside the file.
void RemoveStrayTrkTemporaries(const std::string& fullPath);

// Replaces the file's content through a temporary file in the same folder and a
// rename that keeps the file's mode; false (the file untouched) on any failure, and for a file
// without write permission.
bool ReplaceFileContent(const std::string& fullPath, const std::string& content);
