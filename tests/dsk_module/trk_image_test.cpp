/*
 * Checks the text form of track images: header, track lines, and the loading and replacing of
 * files. Parsing tests work on strings in memory, while the TrkFileTest cases use a temporary
 * folder and look at what is left on disk. A set of tracks is a vector of 160 buffers, side 0 at 0
 * to 79 and side 1 at 80 to 159. MakeEmptyTracks has to size it for the same form that is then
 * parsed or written, because MX holds words and MY holds bytes with marks.
 */
#include "modules/dsk_module/trk_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace {

// 15 bytes with the line break, which is why the tests cut the first track line at offset 15.
std::string Header()
{
    return "TYPE[TRK:FD5]\r\n";
}

TEST(TrkTemplateTest, HeaderAnd160EmptyLinesOf2095Bytes)
{
    std::string t = TrkTemplate();
    // 15 + 160 * 13 = 2095.
    EXPECT_EQ(t.size(), 2095u);
    EXPECT_EQ(t.substr(0, 15), Header());
    EXPECT_EQ(t.substr(15, 13), "[00:0][0:0]\r\n");
    EXPECT_EQ(t.substr(15 + 79 * 13, 13), "[79:0][0:0]\r\n");
    EXPECT_EQ(t.substr(15 + 80 * 13, 13), "[00:1][0:0]\r\n");
    EXPECT_EQ(t.substr(t.size() - 13), "[79:1][0:0]\r\n");

    std::string header;
    ASSERT_TRUE(ParseTrkHeader(t, header));
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    // A leftover count, to show that an empty line in the text clears the track.
    tracks[5].count = 3;
    ParseTrkTracks(t, TrkForm::MX, tracks);
    for (const TrackBuffer& tr : tracks)
        EXPECT_EQ(tr.count, 0);
    // The writer puts the MX length 3125 where the template has 0, so a saved template is not the
    // same text as before.
    EXPECT_EQ(FormatTrkImage(header, TrkForm::MX, tracks).substr(15, 17), "[00:0][3125:0]\r\n[");
}

TEST(TrkHeaderTest, AcceptsTheTypeWordFollowedByBlanksOrWords)
{
    struct Case {
        std::string line;
        bool ok;
    };
    // After the closing bracket only a blank or the line end may follow. Blanks are allowed inside
    // the bracket but not before TYPE, and case matters.
    const Case cases[] = {
        {"TYPE[TRK:FD5]\r\n", true}, {"TYPE[TRK:FD5]   \n", true}, {"TYPE[TRK:FD5] made by hand\r\n", true},
        {"TYPE[  TRK:FD5]\n", true}, {"TYPE[TRK:FD5]x\n", false},  {"TYPE[TRK:FD3]\n", false},
        {"type[TRK:FD5]\n", false},  {" TYPE[TRK:FD5]\n", false},  {"", false},
    };
    for (const Case& c : cases) {
        std::string header = "untouched";
        EXPECT_EQ(ParseTrkHeader(c.line + "[00:0][0:0]\n", header), c.ok) << c.line;
        // The header keeps its own line end, including a carriage return, and any words after the
        // type.
        if (c.ok)
            EXPECT_EQ(header, c.line.substr(0, c.line.find('\n')) + "\n");
        else
            EXPECT_EQ(header, "untouched");
    }
    std::string header;
    // Without a line break in the file, one is added to the header so that track lines can follow
    // it.
    EXPECT_TRUE(ParseTrkHeader("TYPE[TRK:FD5]", header));  // the whole file is its first line
    EXPECT_EQ(header, "TYPE[TRK:FD5]\n");
}

TEST(TrkTracksTest, LineOrderDecidesTheSide)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    ParseTrkTracks(Header() + "[05:0][3125:2] 12 34\r\n[03:0][3125:2] AB CD\r\n", TrkForm::MX, tracks);
    EXPECT_EQ(tracks[5].count, 1);
    EXPECT_EQ(tracks[5].values[0], 0x1234);
    // Both lines say side 0, but track 3 after track 5 is a step down, and that is what moves the
    // reader to side 1, index 80 + 3.
    EXPECT_EQ(tracks[80 + 3].count, 1);
    EXPECT_EQ(tracks[80 + 3].values[0], 0xABCD);
    int filled = 0;
    for (const TrackBuffer& t : tracks)
        filled += t.count > 0;
    // Nothing was stored under side 0 for track 3 as well.
    EXPECT_EQ(filled, 2);
}

TEST(TrkTracksTest, SkipsAndEndsAsTheLinesSay)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    std::string text = Header() + "comment line\r\n"
                                  "[80:0][3125:2] 11 11\r\n"  // beyond the last track: skipped
                                  "[01:0][3125:2] 01 01\r\n"
                                  "[01:0][3125:2] 02 02\r\n"  // same track again
                                  "[00:1][3125:2] 03 03\r\n"  // descent: side 1
                                  "[02:1][3125:2] 04 04\r\n"
                                  "[01:1][3125:2] 05 05\r\n"  // second descent: the end
                                  "[03:1][3125:2] 06 06\r\n";
    ParseTrkTracks(text, TrkForm::MX, tracks);
    // A repeated track number is not a step down; the later line simply wins.
    EXPECT_EQ(tracks[1].values[0], 0x0202);
    EXPECT_EQ(tracks[80].values[0], 0x0303);
    EXPECT_EQ(tracks[82].values[0], 0x0404);
    // The line that makes the second step down is itself dropped, so 05 05 is stored nowhere.
    EXPECT_EQ(tracks[81].count, 0);
    EXPECT_EQ(tracks[83].count, 0);

    tracks = MakeEmptyTracks(TrkForm::MX);
    // A negative track number ends the reading, whereas number 80 above is only skipped.
    ParseTrkTracks(Header() + "[01:0][3125:2] 01 01\n[-1:0][0:0]\n[02:0][3125:2] 02 02\n", TrkForm::MX, tracks);
    EXPECT_EQ(tracks[1].count, 1);
    EXPECT_EQ(tracks[2].count, 0);
    ParseTrkTracks(Header() + "[xx:0]\n[02:0][3125:2] 02 02\n", TrkForm::MX, tracks);
    // The tracks were not made anew, so track 1 still held its value from the parse before; the
    // parse clears it even though the text ends at once.
    EXPECT_EQ(tracks[1].count, 0);
    EXPECT_EQ(tracks[2].count, 0);
}

TEST(TrkTracksTest, CountsAreBoundedAndMissingTokensReadAsZero)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    // An odd count loses its last byte; a count above the tokens reads zeros; junk reads 0.
    ParseTrkTracks(Header() + "[00:0][3125:5] 00 F3 12 34 56\n[01:0][3125:8] 0A 0B zz\n[02:0][3125:999999] 01\n",
                   TrkForm::MX, tracks);
    // 5 bytes make 2 words, and the lone 56 is dropped.
    EXPECT_EQ(tracks[0].count, 2);
    EXPECT_EQ(tracks[0].values[0], 0x00F3);
    EXPECT_EQ(tracks[0].values[1], 0x1234);
    EXPECT_EQ(tracks[0].values[2], 0);
    // The stated 8 bytes decide the count, not the 3 tokens: 4 words, of which only the first has
    // content.
    EXPECT_EQ(tracks[1].count, 4);
    EXPECT_EQ(tracks[1].values[0], 0x0A0B);
    EXPECT_EQ(tracks[1].values[1], 0);
    // A huge count is cut to the size of the buffer, so it cannot write past the values.
    EXPECT_EQ(tracks[2].count, kMxTrackWords);
    // The first byte is the high one: 01 with nothing after it gives 0x0100.
    EXPECT_EQ(tracks[2].values[0], 0x0100);
}

TEST(TrkTracksTest, MyMarksOnlyLowerCaseSyncBytes)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MY);
    ParseTrkTracks(Header() + "[00:0][6250:5] a1 A1 c2 C2 4e\r\n", TrkForm::MY, tracks);
    // MY stores one value per byte, so 5 bytes are 5 values and an odd count loses nothing.
    ASSERT_EQ(tracks[0].count, 5);
    EXPECT_EQ(tracks[0].values[0], 0xA1);
    // The case of the letters carries the mark: a1 and c2 are marked, A1 and C2 have the same
    // values without it.
    EXPECT_EQ(tracks[0].marks[0], 1);
    EXPECT_EQ(tracks[0].marks[1], 0);
    EXPECT_EQ(tracks[0].marks[2], 1);
    EXPECT_EQ(tracks[0].marks[3], 0);
    EXPECT_EQ(tracks[0].values[4], 0x4E);
    std::string text = FormatTrkImage(Header(), TrkForm::MY, tracks);
    // Marks come back as lower case; 4e has no mark, so it is written as 4E.
    EXPECT_EQ(text.substr(15, 32), "[00:0][6250:5] a1 A1 c2 C2 4E\r\n[");
}

TEST(TrkTracksTest, SaveAfterLoadReproducesTheFile)
{
    std::string text = "TYPE[TRK:FD5] kept words\r\n";
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < 80; ++t) {
            // Built in exactly the form the writer uses (3125, upper case, both line end
            // characters); otherwise equal content would still not give equal text.
            char line[64];
            std::snprintf(line, sizeof line, "[%02i:%i][3125:%i]", t, side, t == 7 ? 4 : 0);
            text += line;
            if (t == 7)
                text += " 00 F3 FF 01";
            text += "\r\n";
        }
    std::string header;
    ASSERT_TRUE(ParseTrkHeader(text, header));
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    ParseTrkTracks(text, TrkForm::MX, tracks);
    // The words after the type survive because the header line is stored and written back whole.
    EXPECT_EQ(FormatTrkImage(header, TrkForm::MX, tracks), text);
}

class TrkFileTest : public ::testing::Test {
protected:
    // Created anew for each test and removed with the fixture, so files never carry over.
    TempFolder dir_;
    std::string header_;
    std::vector<TrackBuffer> tracks_ = MakeEmptyTracks(TrkForm::MX);
};

TEST_F(TrkFileTest, MissingFileIsCreatedOnlyWhenAsked)
{
    std::string path = dir_.File("new.trk");
    // Without permission to create, the load leaves the folder as it was.
    EXPECT_EQ(LoadTrkFile(path, false, TrkForm::MX, header_, tracks_), TrkLoadResult::NotFound);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(LoadTrkFile(path, true, TrkForm::MX, header_, tracks_), TrkLoadResult::Loaded);
    EXPECT_EQ(dir_.Read("new.trk"), TrkTemplate());
    EXPECT_EQ(header_, "TYPE[TRK:FD5]\r\n");
}

TEST_F(TrkFileTest, EmptyFileGetsTheTemplateAndWrongHeaderKeepsTracks)
{
    std::string path = dir_.Write("empty.trk", "");
    // An existing empty file is filled even though creating is not asked for.
    EXPECT_EQ(LoadTrkFile(path, false, TrkForm::MX, header_, tracks_), TrkLoadResult::Loaded);
    EXPECT_EQ(dir_.Read("empty.trk"), TrkTemplate());

    // Recognizable old values, to show that a refused file changes neither tracks nor header.
    tracks_[3].count = 9;
    header_ = "old\n";
    std::string bad = dir_.Write("bad.trk", "TYPE[DSK]\r\n[00:0][3125:2] 01 02\r\n");
    // Permission to create does not extend to overwriting a file with other content.
    EXPECT_EQ(LoadTrkFile(bad, true, TrkForm::MX, header_, tracks_), TrkLoadResult::WrongHeader);
    EXPECT_EQ(tracks_[3].count, 9);
    EXPECT_EQ(header_, "old\n");
}

// A folder, a FIFO or a device is no track image, even when the unit would create one; nothing
// blocks and nothing is made in its place.
TEST_F(TrkFileTest, OnlyRegularFilesAreTrackImages)
{
    std::filesystem::create_directory(dir_.File("folder.trk"));
    // Opening a FIFO for reading normally waits for a writer, so a loader that did that would hang
    // here.
    ASSERT_EQ(mkfifo(dir_.File("fifo.trk").c_str(), 0600), 0);
    // /dev/null reads as empty and could be mistaken for an empty image waiting for its template.
    for (const std::string& path : {dir_.File("folder.trk"), dir_.File("fifo.trk"), std::string("/dev/null")})
        for (bool create : {false, true}) {
            SCOPED_TRACE(path + (create ? " create" : ""));
            EXPECT_EQ(LoadTrkFile(path, create, TrkForm::MX, header_, tracks_), TrkLoadResult::NotFound);
        }
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("folder.trk")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir_.File("fifo.trk")));
}

// A file larger than 160 of the longest lines is refused by its size, unread: the largest
// file the writer makes still loads.
TEST_F(TrkFileTest, FileLargerThanAnyTrackImageIsRefused)
{
    for (TrkForm form : {TrkForm::MX, TrkForm::MY}) {
        std::vector<TrackBuffer> full = MakeEmptyTracks(form);
        for (TrackBuffer& t : full) {
            t.count = TrkCapacity(form);
            // The largest value in every place and every track at its capacity give the longest
            // text the writer can produce.
            std::fill(t.values.begin(), t.values.end(), form == TrkForm::MX ? 0xFFFF : 0xFF);
        }
        std::string largest = FormatTrkImage(Header(), form, full);
        std::vector<TrackBuffer> loaded = MakeEmptyTracks(form);
        std::string path = dir_.Write("full.trk", largest);
        EXPECT_EQ(LoadTrkFile(path, false, form, header_, loaded), TrkLoadResult::Loaded);
        // Only blanks are added, and the header is still right, so the refusal comes from the size
        // alone; it is reported as WrongHeader.
        path = dir_.Write("huge.trk", largest + std::string(largest.size(), ' '));
        EXPECT_EQ(LoadTrkFile(path, false, form, header_, loaded), TrkLoadResult::WrongHeader);
    }
    std::string path = dir_.File("sparse.trk");
    {
        std::ofstream(path) << Header();
    }
    // Extends the file without writing data: a valid header followed by zeros.
    std::filesystem::resize_file(path, 70u << 20);  // 70 MB, never read
    EXPECT_EQ(LoadTrkFile(path, false, TrkForm::MX, header_, tracks_), TrkLoadResult::WrongHeader);
}

TEST_F(TrkFileTest, ReplaceGoesThroughATemporaryFileAndKeepsTheMode)
{
    std::string path = dir_.Write("img.trk", "old content");
    // A mode set by hand, which the file that takes the old one's place has to receive.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileContent(path, "new content"));
    EXPECT_EQ(dir_.Read("img.trk"), "new content");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Counts regular files, hidden ones included, so a leftover temporary file would make it 2.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.Folder()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);  // no temporary file left behind

    // Replacing never creates: a missing image is a failure.
    EXPECT_FALSE(ReplaceFileContent(dir_.File("missing.trk"), "x"));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.trk")));
}

// A file the user made read-only, also while it is attached, keeps its content: a write-back
// fails (and waits to be tried again), and an empty one loads as the template without being filled.
TEST_F(TrkFileTest, AReadOnlyFileIsNeverReplaced)
{
    std::string path = dir_.Write("img.trk", "old content");
    chmod(path.c_str(), 0444);
    // Renaming over a file needs write permission on the folder, not on the file, so the read-only
    // mode has to be checked separately.
    EXPECT_FALSE(ReplaceFileContent(path, "new content"));
    EXPECT_EQ(dir_.Read("img.trk"), "old content");

    std::string empty = dir_.Write("empty.trk", "");
    chmod(empty.c_str(), 0444);
    // The template is loaded into memory only; the load succeeds although the file cannot be
    // filled.
    ASSERT_EQ(LoadTrkFile(empty, false, TrkForm::MX, header_, tracks_), TrkLoadResult::Loaded);
    EXPECT_EQ(header_, "TYPE[TRK:FD5]\r\n");
    EXPECT_EQ(dir_.Read("empty.trk"), "");
}

// What an interrupted write-back left beside an image (".<name>.XXXXXX") goes at the next load;
// other files stay.
TEST_F(TrkFileTest, TemporaryFilesOfAnInterruptedWriteBackGoAtTheNextLoad)
{
    std::string path = dir_.Write("img.trk", TrkTemplate());
    dir_.Write(".img.trk.Ab12Cd", "half a write-back");
    // The ending has four characters instead of six, so it does not fit the pattern of a temporary
    // file.
    dir_.Write(".img.trk.keep", "not ours");
    // Fits the pattern but belongs to another image name, which may have a write-back of its own.
    dir_.Write(".other.trk.Ab12Cd", "another image's");
    // Loading img.trk is what triggers the removal, limited to leftovers of that name.
    ASSERT_EQ(LoadTrkFile(path, false, TrkForm::MX, header_, tracks_), TrkLoadResult::Loaded);
    EXPECT_FALSE(std::filesystem::exists(dir_.File(".img.trk.Ab12Cd")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File(".img.trk.keep")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File(".other.trk.Ab12Cd")));
}

}  // namespace
