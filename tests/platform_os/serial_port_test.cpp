/*
 * Checks stream decoding, device naming and wait events of the serial port code. Decode joins what
 * both decoder callbacks deliver into one string, so the order of data and breaks is checked too.
 */
#include "platform/os/serial_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Decodes the stream fed in pieces of the given size; a BREAK shows as "<B>".
std::string Decode(const std::string& stream, size_t piece)
{
    // One decoder serves all pieces, so a mark cut by a piece boundary must be carried over to the
    // next Feed.
    platform::ParmrkDecoder decoder;
    std::string out;
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::string part = stream.substr(at, piece);
        decoder.Feed(
            reinterpret_cast<const uint8_t*>(part.data()), part.size(), [&](uint8_t b) { out.push_back(char(b)); },
            [&] { out += "<B>"; });
    }
    return out;
}

TEST(SerialPort, MarkedStreamDecodesTheSameInAnyPieces)
{
    using namespace std::string_literals;
    // The s suffix keeps embedded zero bytes, at which a plain C string would end.
    struct Case {
        std::string stream, decoded;
    } cases[] = {
        {"ab"s, "ab"s},
        {"a\377\377b"s, "a\377b"s},
        {"a\377\0\0b"s, "a<B>b"s},
        {"\377\0x"s, "x"s},  // a byte with a framing error
        {"\377\377\377\0\0"s, "\377<B>"s},
        {"\377a"s, "\377a"s},  // an unmarked 0377 stays data
        {"\0\0"s, "\0\0"s},
    };
    for (const Case& c : cases)
        for (size_t piece : {1u, 2u, 3u, 64u})
            EXPECT_EQ(Decode(c.stream, piece), c.decoded) << piece;
}

TEST(SerialPort, NamesWithoutSlashAreDevicesInDev)
{
    EXPECT_EQ(platform::SerialDevicePath("COM1"), "/dev/COM1");
    EXPECT_EQ(platform::SerialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(platform::SerialDevicePath("ports/a"), "ports/a");
}

TEST(SerialPort, WaitEventStaysSetUntilCleared)
{
    platform::WaitEvent a, b;
    // With nothing set the answer is -1, otherwise the index in the list: b stands second, so 1.
    EXPECT_EQ(platform::WaitForEvents({&a, &b}, 0), -1);
    b.Set();
    EXPECT_EQ(platform::WaitForEvents({&a, &b}, 0), 1);
    EXPECT_TRUE(b.IsSet());
    b.Clear();
    EXPECT_FALSE(b.IsSet());
}

}  // namespace
