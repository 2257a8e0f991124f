// The HX serial-line disk protocol: a parser fed byte by byte from the machine's line, kept as a
// table of states with one handler each. Requests are answered through the host the parser
// serves (HX_tool); bytes that are not protocol go to the terminal side, broken messages with
// their raw bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the parser needs of the service it runs in.
class HxProtocolHost {
public:
    virtual ~HxProtocolHost() = default;
    virtual void SendToHost(const uint8_t* bytes, size_t size) = 0;
    virtual void SendToTty(const uint8_t* bytes, size_t size) = 0;
    // A piece of a log line, already filled in.
    virtual void LogText(const std::string& text) = 0;
    virtual const char* Translate(const char* format) = 0;
    // The unit's size in 512-byte blocks; 0 without an image or for a unit number of 8 or more.
    virtual uint64_t UnitBlocks(int unit) = 0;
    // Bytes moved; 0 on failure.
    virtual int ReadUnit(int unit, uint32_t block, int bytes, void* buffer) = 0;
    virtual int WriteUnit(int unit, uint32_t block, int bytes, const void* buffer) = 0;
    // The packed READ reply is allowed.
    virtual bool PackReplies() = 0;
    virtual void StartBreak(uint8_t delayMs) = 0;
};

// The run-length packed form of a READ reply's data: run, literal and end records.
std::vector<uint8_t> PackRecords(const uint8_t* data, size_t size);

class HxProtocolParser {
public:
    static constexpr size_t kWriteBufferSize = 65536;
    static constexpr size_t kEchoLimit = 65536;

    explicit HxProtocolParser(HxProtocolHost* host);

    // One byte from the machine's line.
    void Feed(uint8_t b);
    // True between messages; read by the terminal side's thread.
    bool IsIdle() const { return idle_.load(std::memory_order_acquire); }
    // Back to idle with the message forgotten (a BREAK was asked for).
    void Clear();

private:
    enum State {
        kIdle,
        kBootFirst,
        kBootSecond,
        kPacketStart,
        kShortLength,
        kLongLengthLow,
        kLongLengthHigh,
        kExpectC,
        kShortCommand,
        kLongCommand,
        kPackedMode,
        kReadFields,
        kSizeField,
        kWriteFields,
        kWriteData,
        kSuperfluous,
        kWrongSizeFirst,
        kWrongSizeSecond,
        kChecksumFirst,
        kChecksumSecond,
        kControlText,
        kControlMatch,
        kBreakDelay,
        kEchoFirst,
        kEchoText,
        kStateCount
    };
    enum Request { kNoRequest, kRead, kPackedRead, kSize, kWrite };
    using Handler = void (HxProtocolParser::*)(uint8_t b);
    static const Handler kHandlers[kStateCount];

    void OnIdle(uint8_t b);
    void OnBootFirst(uint8_t b);
    void OnBootSecond(uint8_t b);
    void OnPacketStart(uint8_t b);
    void OnShortLength(uint8_t b);
    void OnLongLengthLow(uint8_t b);
    void OnLongLengthHigh(uint8_t b);
    void OnExpectC(uint8_t b);
    void OnShortCommand(uint8_t b);
    void OnLongCommand(uint8_t b);
    void OnPackedMode(uint8_t b);
    void OnReadFields(uint8_t b);
    void OnSizeField(uint8_t b);
    void OnWriteFields(uint8_t b);
    void OnWriteData(uint8_t b);
    void OnSuperfluous(uint8_t b);
    void OnWrongSizeFirst(uint8_t b);
    void OnWrongSizeSecond(uint8_t b);
    void OnChecksumFirst(uint8_t b);
    void OnChecksumSecond(uint8_t b);
    void OnControlText(uint8_t b);
    void OnControlMatch(uint8_t b);
    void OnBreakDelay(uint8_t b);
    void OnEchoFirst(uint8_t b);
    void OnEchoText(uint8_t b);

    void Enter(State state);
    void Count(uint8_t b);
    // Stores field i of U, B0..B3, W0, W1.
    void StoreField(int index, uint8_t b);
    void WrongSize() { Enter(kWrongSizeFirst); }
    void Refused();
    // The raw bytes of the broken message to the terminal side; idle.
    void PassRaw();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void ServeRead(bool packed);
    void ServeSize();
    void ServeWrite();
    void ServeBoot();
    void SendStatus(uint8_t x);
    void Send(const std::vector<uint8_t>& bytes) { host_->SendToHost(bytes.data(), bytes.size()); }
    // W cut at the end of the medium, a partial last block counted; logged when cut.
    bool CutAtEnd(uint64_t size);

    HxProtocolHost* host_;
    State state_ = kIdle;
    std::atomic<bool> idle_{true};
    std::vector<uint8_t> raw_;
    uint32_t length_ = 0;  // L: body bytes still to come
    uint16_t sum_ = 0;
    uint16_t received_ = 0;
    uint32_t superfluous_ = 0;  // bytes of the current run of superfluous bytes
    bool longPacket_ = false;
    Request request_ = kNoRequest;
    int field_ = 0;
    uint8_t unit_ = 0;
    uint32_t block_ = 0;
    uint32_t count_ = 0;
    size_t dataDone_ = 0;
    std::vector<uint8_t> writeBuffer_;
    std::vector<uint8_t> readBuffer_;
    const char* match_ = nullptr;
    size_t matched_ = 0;
    std::vector<uint8_t> echo_;
};
