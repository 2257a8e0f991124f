// Mutations of working track images load, save and load again without a sanitizer report;
// bounded in count and time.
#include "modules/dsk_module/trk_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/text_mutator.h"

namespace {

// A small image of each form: a few tracks with values, marks and an odd count.
std::string WorkingImage(TrkForm form)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(form);
    for (int i : {0, 1, 79, 80, 159}) {
        tracks[i].count = 40 + i % 7;
        for (int v = 0; v < tracks[i].count; ++v) {
            tracks[i].values[v] = static_cast<uint16_t>(form == TrkForm::MX ? v * 0x0101 + i : (v * 37 + i) & 0xFF);
            if (form == TrkForm::MY)
                tracks[i].marks[v] = tracks[i].values[v] == 0xA1;
        }
    }
    return FormatTrkImage("TYPE[TRK:FD5] words after\r\n", form, tracks);
}

TEST(TrkFuzzTest, MutatedImagesLoadAndSaveWithinTheirTracks)
{
    TempFolder dir;
    TextMutator mutator(5107);
    const std::string images[] = {WorkingImage(TrkForm::MY), WorkingImage(TrkForm::MX)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int runs = 0;
    for (; runs < 200 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const TrkForm form = runs % 2 ? TrkForm::MX : TrkForm::MY;
        const std::string path = dir.Write("fuzz.trk", mutator.Mutate(images[runs % 2]));
        std::string header;
        std::vector<TrackBuffer> tracks = MakeEmptyTracks(form);
        if (LoadTrkFile(path, false, form, header, tracks) != TrkLoadResult::Loaded)
            continue;
        for (const TrackBuffer& t : tracks)
            ASSERT_LE(t.count, TrkCapacity(form)) << "run " << runs;
        // What was loaded saves and loads back as the same tracks.
        const std::string saved = FormatTrkImage(header, form, tracks);
        std::vector<TrackBuffer> again = MakeEmptyTracks(form);
        std::string header2;
        ASSERT_TRUE(ParseTrkHeader(saved, header2)) << "run " << runs;
        ParseTrkTracks(saved, form, again);
        for (size_t i = 0; i < tracks.size(); ++i) {
            ASSERT_EQ(again[i].count, tracks[i].count) << "run " << runs << " track " << i;
            ASSERT_EQ(again[i].values, tracks[i].values) << "run " << runs << " track " << i;
        }
    }
    EXPECT_GT(runs, 50);
}

}  // namespace
