/*
 * Checks a byte reader that is opened by path, hands out one byte per call and reads ahead on a
 * worker thread. Files are filled with a computed pattern, so each byte read can be checked from
 * its position alone, without keeping a copy. The tests rest on two rules: a read gives -1 at the
 * end or on a handle that is no longer current, and a new open takes over from the file before it,
 * even one that was not closed.
 */
#include "sorvex/read_ahead_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The multiplication alone would repeat every 256 bytes, and a block delivered twice or out of
// place would go unnoticed. The shift adds 1 for each 512 bytes: byte 0 is 0, while byte 512 is
// 3584 + 1, which is 1 after the cut to eight bits.
uint8_t PatternByte(size_t i)
{
    return static_cast<uint8_t>(i * 7 + (i >> 9));
}

// The reader runs a worker thread, so the suite also runs under ThreadSanitizer.
class ReadAheadReaderThreaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv_readahead_XXXXXX").string();
        // The call replaces the six X characters in place, so the string holds the real folder
        // name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string MakeFile(const std::string& name, size_t size)
    {
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(PatternByte(i));
        const fs::path p = folder_ / name;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return p.string();
    }

    // Reads the whole file and checks every byte; returns the count read before -1.
    static size_t ReadAll(ReadAheadHandle h)
    {
        size_t count = 0;
        // Stops at the first wrong byte, so a shifted file gives one failure instead of thousands.
        // The count then falls short as well.
        for (int b; (b = ReadAheadGetByte(h)) >= 0; ++count) {
            if (b != PatternByte(count)) {
                ADD_FAILURE() << "byte " << count << " is " << b;
                break;
            }
        }
        return count;
    }

    fs::path folder_;
};

}  // namespace

TEST_F(ReadAheadReaderThreaded, ReturnsEveryByteThenEnd)
{
    // Sizes on and next to the borders of the halves, where a refill or the end is easiest to get
    // wrong. Two halves plus 1, for example, leave a single byte for the third fill.
    const size_t sizes[] = {0,
                            1,
                            kReadAheadHalfSize - 1,
                            kReadAheadHalfSize,
                            kReadAheadHalfSize + 1,
                            2 * kReadAheadHalfSize,
                            2 * kReadAheadHalfSize + 1,
                            3 * kReadAheadHalfSize + 5,
                            4 * kReadAheadHalfSize};
    for (size_t size : sizes) {
        const std::string path = MakeFile("f" + std::to_string(size), size);
        const ReadAheadHandle h = ReadAheadOpen(path.c_str());
        EXPECT_NE(h, 0u);
        EXPECT_EQ(ReadAll(h), size) << "file of " << size << " bytes";
        EXPECT_EQ(ReadAheadGetByte(h), -1) << "the end stays the end";
        ReadAheadClose(h);
    }
}

TEST_F(ReadAheadReaderThreaded, MissingFileReadsAsEmpty)
{
    // The open reports no error of its own; the missing file shows only as an immediate end, and
    // closing its handle is still allowed.
    const ReadAheadHandle h = ReadAheadOpen((folder_ / "missing").c_str());
    EXPECT_EQ(ReadAheadGetByte(h), -1);
    ReadAheadClose(h);
    EXPECT_EQ(ReadAheadGetByte(h), -1);
}

TEST_F(ReadAheadReaderThreaded, EarlierHandleIsRefusedAfterAnotherOpen)
{
    const std::string a = MakeFile("a", 10);
    const std::string b = MakeFile("b", 10);
    const ReadAheadHandle first = ReadAheadOpen(a.c_str());
    ReadAheadClose(first);
    // The descriptor number is reused at once; the handle must still tell the opens apart.
    const ReadAheadHandle second = ReadAheadOpen(b.c_str());
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadAheadGetByte(first), -1);
    ReadAheadClose(first);
    EXPECT_EQ(ReadAheadGetByte(second), PatternByte(0)) << "closing a stale handle leaves the open file alone";
    ReadAheadClose(second);
    EXPECT_EQ(ReadAheadGetByte(second), -1);
}

TEST_F(ReadAheadReaderThreaded, ReopenWhileTheWorkerReadsAhead)
{
    const std::string big = MakeFile("big", 4 * kReadAheadHalfSize);
    const std::string small = MakeFile("small", 3);
    const ReadAheadHandle h = ReadAheadOpen(big.c_str());
    // Uses up exactly one half, so the next open arrives while read-ahead for the big file may
    // still be under way.
    for (size_t i = 0; i < kReadAheadHalfSize; ++i)
        ASSERT_EQ(ReadAheadGetByte(h), PatternByte(i));
    // The worker is now filling the half just consumed.
    const ReadAheadHandle s = ReadAheadOpen(small.c_str());
    // Both files start with the same pattern, so it is the count of 3 that shows no bytes of the
    // big file were left over.
    EXPECT_EQ(ReadAll(s), 3u);
    EXPECT_EQ(ReadAheadGetByte(h), -1);
    ReadAheadClose(s);
}
