/*
 * Decodes the serial line one byte at a time and answers the disk requests found in it. Feed hands
 * each byte to the handler of the current state, and handlers move on through Enter; Count keeps
 * the body bytes still due and the running sum. A message whose length and sum agree reaches one
 * of the Serve methods, which asks the host for the unit's data, logs, and sends the reply. Bytes
 * outside a message and most broken messages go to the terminal instead. Only idle_ is atomic, so
 * Feed and Clear must not run at the same time.
 */
#include "modules/dsk_module/hx_protocol.h"

#include "sorvex/string_format.h"

#include <algorithm>
#include <cstdarg>

namespace {

constexpr uint8_t kSoh = 001;
constexpr uint8_t kBootByte1 = 004;
constexpr uint8_t kBootByte2 = 010;
constexpr uint8_t kShortPacket = 0375;
constexpr uint8_t kLongPacket = 0376;
constexpr uint8_t kControlPacket = 0373;
constexpr uint8_t kPackedReply = 0374;
constexpr uint32_t kShortLimit = 10;
constexpr uint32_t kBlock = 512;
constexpr size_t kRunMinimum = 6;
constexpr size_t kRunLimit = 256;
// A literal record's count is one byte and 0 ends the records, so 255 is the most it can hold.
constexpr size_t kLiteralLimit = 255;
constexpr size_t kEchoLogged = 64;
// A run of superfluous bytes logs its first bytes one by one, then only its count at its end.
constexpr uint32_t kSuperfluousLogged = 8;
// K = W + 2 of a plain READ reply must fit in 16 bits.
constexpr uint32_t kPlainReadLimit = 65534;

// Matched byte by byte with case significant; OnControlMatch finds the end of the word by its
// closing zero.
const char kBreakWord[] = "BrEaK";
const char kEchoWord[] = "EcHo";

}  // namespace

// Record forms: 1, N, byte is a run (N = 0 stands for 256); N from 2 to 255 followed by N bytes is
// a literal; 0 ends the list. 300 equal bytes become 1, 0, b and 1, 44, b, then 0. Empty input
// gives the end record alone.
std::vector<uint8_t> PackRecords(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> literals;
    auto flush = [&] {
        if (literals.size() == 1) {
            // N = 1 would read as a run marker.
            out.insert(out.end(), {1, 1, literals[0]});
        } else if (!literals.empty()) {
            out.push_back(uint8_t(literals.size()));
            out.insert(out.end(), literals.begin(), literals.end());
        }
        literals.clear();
    };
    for (size_t at = 0; at < size;) {
        size_t run = 1;
        while (run < kRunLimit && at + run < size && data[at + run] == data[at])
            ++run;
        // Shorter runs join the literals: a run record costs three bytes and may also split a
        // literal in two.
        if (run >= kRunMinimum) {
            // Pending literals precede the run in the data, so they must be written before it.
            flush();
            out.insert(out.end(), {1, uint8_t(run == kRunLimit ? 0 : run), data[at]});
            at += run;
            continue;
        }
        literals.push_back(data[at++]);
        if (literals.size() == kLiteralLimit)
            flush();
    }
    flush();
    out.push_back(0);
    return out;
}

// Indexed by State, so the order here must match the enumerators exactly; a state added in one
// place and not the other sends bytes to the wrong handler.
const HxProtocolParser::Handler HxProtocolParser::kHandlers[kStateCount] = {
    &HxProtocolParser::OnIdle,           &HxProtocolParser::OnBootFirst,      &HxProtocolParser::OnBootSecond,
    &HxProtocolParser::OnPacketStart,    &HxProtocolParser::OnShortLength,    &HxProtocolParser::OnLongLengthLow,
    &HxProtocolParser::OnLongLengthHigh, &HxProtocolParser::OnExpectC,        &HxProtocolParser::OnShortCommand,
    &HxProtocolParser::OnLongCommand,    &HxProtocolParser::OnPackedMode,     &HxProtocolParser::OnReadFields,
    &HxProtocolParser::OnSizeField,      &HxProtocolParser::OnWriteFields,    &HxProtocolParser::OnWriteData,
    &HxProtocolParser::OnSuperfluous,    &HxProtocolParser::OnWrongSizeFirst, &HxProtocolParser::OnWrongSizeSecond,
    &HxProtocolParser::OnChecksumFirst,  &HxProtocolParser::OnChecksumSecond, &HxProtocolParser::OnControlText,
    &HxProtocolParser::OnControlMatch,   &HxProtocolParser::OnBreakDelay,     &HxProtocolParser::OnEchoFirst,
    &HxProtocolParser::OnEchoText,
};

HxProtocolParser::HxProtocolParser(HxProtocolHost* host) : host_(host), writeBuffer_(kWriteBufferSize) {}

void HxProtocolParser::Feed(uint8_t b)
{
    // Stored before the handler runs, so PassRaw also returns the byte that broke the message. In
    // idle, OnIdle starts raw_ itself.
    if (state_ != kIdle)
        raw_.push_back(b);
    if (unsigned(state_) >= kStateCount) {
        Log("%s", host_->Translate(">>> HX Packet Parser PHASE ERROR <<<\n"));
        Clear();
        return;
    }
    Handler handler = kHandlers[size_t(state_)];
    (this->*handler)(b);
}

void HxProtocolParser::Enter(State state)
{
    state_ = state;
    if (state == kIdle)
        raw_.clear();
    // The release store pairs with the acquire load in IsIdle, which another thread calls.
    idle_.store(state == kIdle, std::memory_order_release);
}

void HxProtocolParser::Clear()
{
    echo_.clear();
    Enter(kIdle);
}

// Applies to body bytes only: the length bytes and the two checksum bytes are in neither length_
// nor sum_.
void HxProtocolParser::Count(uint8_t b)
{
    --length_;
    sum_ = uint16_t(sum_ + b);
}

void HxProtocolParser::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    host_->LogText(text);
}

void HxProtocolParser::PassRaw()
{
    // Must come before Clear, which empties raw_.
    host_->SendToTty(raw_.data(), raw_.size());
    Clear();
}

void HxProtocolParser::StoreField(int index, uint8_t b)
{
    // Multi-byte fields arrive low byte first and are ORed in, so they rely on OnPacketStart
    // having zeroed them. W0 = 0 and W1 = 2 give a count of 512.
    if (index == 0)
        unit_ = b;
    else if (index <= 4)
        block_ |= uint32_t(b) << (8 * (index - 1));
    else
        count_ |= uint32_t(b) << (8 * (index - 5));
}

// ---------------------------------------------------------------------------------------------
// The states

void HxProtocolParser::OnIdle(uint8_t b)
{
    // These two bytes are held back until the next ones show whether a message follows; PassRaw
    // releases them if not.
    if (b == kSoh || b == kBootByte1) {
        raw_.assign(1, b);
        Enter(b == kSoh ? kPacketStart : kBootFirst);
        return;
    }
    host_->SendToTty(&b, 1);
}

void HxProtocolParser::OnBootFirst(uint8_t b)
{
    if (b == kBootByte2)
        Enter(kBootSecond);
    else
        PassRaw();
}

void HxProtocolParser::OnBootSecond(uint8_t b)
{
    // The whole boot request is 004, 010, 0, with no length or checksum.
    if (b != 0) {
        PassRaw();
        return;
    }
    ServeBoot();
    Clear();
}

void HxProtocolParser::OnPacketStart(uint8_t b)
{
    // Clear leaves the previous request's fields in place, so each packet resets them here.
    request_ = kNoRequest;
    field_ = 0;
    unit_ = 0;
    block_ = 0;
    count_ = 0;
    if (b == kShortPacket)
        Enter(kShortLength);
    else if (b == kLongPacket)
        Enter(kLongLengthLow);
    else if (b == kControlPacket)
        Enter(kControlText);
    else
        PassRaw();
}

void HxProtocolParser::OnShortLength(uint8_t b)
{
    length_ = b;
    sum_ = 0;
    longPacket_ = false;
    // An empty short packet is dropped without an answer, while an empty long one is answered with
    // an empty short packet.
    if (length_ == 0)
        Clear();
    else if (length_ > kShortLimit)
        Refused();
    else
        Enter(kExpectC);
}

void HxProtocolParser::OnLongLengthLow(uint8_t b)
{
    length_ = b;
    sum_ = 0;
    longPacket_ = true;
    Enter(kLongLengthHigh);
}

void HxProtocolParser::OnLongLengthHigh(uint8_t b)
{
    length_ += 256u * b;
    if (length_ == 0) {
        Send({kShortPacket, 0});
        Clear();
        return;
    }
    Enter(kExpectC);
}

void HxProtocolParser::OnExpectC(uint8_t b)
{
    Count(b);
    // The length ran out before a command could follow; the two checksum bytes are still read, by
    // the wrong-size states.
    if (length_ == 0)
        WrongSize();
    else if (b == 'C')
        Enter(longPacket_ ? kLongCommand : kShortCommand);
    else
        Refused();
}

void HxProtocolParser::OnShortCommand(uint8_t b)
{
    Count(b);
    if (length_ == 0) {
        WrongSize();
    } else if (b == 'R') {
        request_ = kRead;
        Enter(kReadFields);
    } else if (b == 'r') {
        request_ = kPackedRead;
        Enter(kPackedMode);
    } else if (b == 's') {
        request_ = kSize;
        Enter(kSizeField);
    } else {
        Refused();
    }
}

void HxProtocolParser::OnLongCommand(uint8_t b)
{
    Count(b);
    if (length_ == 0) {
        WrongSize();
    } else if (b == 'W') {
        request_ = kWrite;
        Enter(kWriteFields);
    } else {
        Refused();
    }
}

void HxProtocolParser::OnPackedMode(uint8_t b)
{
    // Seven bytes left are the fields alone: no mode byte came.
    if (length_ == 7) {
        Enter(kReadFields);
        OnReadFields(b);
        return;
    }
    Count(b);
    if (length_ == 0) {
        WrongSize();
        return;
    }
    // Mode 1 alone keeps the packed reply; another mode is served as a plain read.
    if (b != 1)
        request_ = kRead;
    Enter(kReadFields);
}

void HxProtocolParser::OnReadFields(uint8_t b)
{
    Count(b);
    StoreField(field_, b);
    // Fields 0 to 6 make seven bytes. Before the last one the body must not run out, and after it
    // nothing may be left.
    if (field_++ < 6) {
        if (length_ == 0)
            WrongSize();
        return;
    }
    if (length_ != 0)
        Refused();
    else
        Enter(kChecksumFirst);
}

void HxProtocolParser::OnSizeField(uint8_t b)
{
    Count(b);
    unit_ = b;
    if (length_ != 0)
        Refused();
    else
        Enter(kChecksumFirst);
}

void HxProtocolParser::OnWriteFields(uint8_t b)
{
    Count(b);
    StoreField(field_, b);
    if (length_ == 0) {
        WrongSize();
        return;
    }
    if (field_++ < 6)
        return;
    Log(host_->Translate("HX: WRITE:  Unit: %u  |  Block:%7u  |  ByteCount: %5u  "), unsigned(unit_), block_, count_);
    // count_ comes from two bytes, so it is at most 65535 and fits the 65536-byte buffer;
    // OnWriteData relies on this and does not check its index.
    std::fill_n(writeBuffer_.begin(), std::min<size_t>(count_, writeBuffer_.size()), 0);
    dataDone_ = 0;
    Enter(count_ == 0 ? kChecksumFirst : kWriteData);
}

void HxProtocolParser::OnWriteData(uint8_t b)
{
    Count(b);
    writeBuffer_[dataDone_++] = b;
    // The count and the packet length must end on the same byte: data left over is refused, data
    // missing is a wrong size.
    if (dataDone_ == count_) {
        if (length_ != 0)
            Refused();
        else
            Enter(kChecksumFirst);
    } else if (length_ == 0) {
        WrongSize();
    }
}

// Skips the rest of a body that makes no sense. Callers must have length_ above 0, because
// OnSuperfluous counts a byte before testing for the end, and a zero would wrap.
void HxProtocolParser::Refused()
{
    superfluous_ = 0;
    Enter(kSuperfluous);
}

void HxProtocolParser::OnSuperfluous(uint8_t b)
{
    if (++superfluous_ <= kSuperfluousLogged)
        Log(host_->Translate("HX: Bad Packet: Superfluous byte: %03o\n"), unsigned(b));
    Count(b);
    if (length_ != 0)
        return;
    if (superfluous_ > kSuperfluousLogged)
        Log(host_->Translate("HX: Bad Packet: Superfluous bytes: %u in all\n"), superfluous_);
    WrongSize();
}

void HxProtocolParser::OnWrongSizeFirst(uint8_t b)
{
    Log("%s", host_->Translate("HX: Bad Packet: Wrong packet size !!!\n"));
    received_ = b;
    Enter(kWrongSizeSecond);
}

void HxProtocolParser::OnWrongSizeSecond(uint8_t b)
{
    received_ = uint16_t(received_ | b << 8);
    // A good sum means the line was sound and the request itself malformed, so the sender gets
    // status N. The checksum bytes are constant: 'R' + 'N' = 0122 + 0116 = 0240. With a bad sum
    // the bytes may not be a packet at all and go to the terminal.
    if (received_ == sum_) {
        Log("%s", host_->Translate("HX: Bad Packet: CheckSum OK\n"));
        Send({kShortPacket, 2, 'R', 'N', 0240, 0});
        Clear();
        return;
    }
    Log("%s", host_->Translate("HX: Bad Packet: CheckSum ERROR\n"));
    PassRaw();
}

void HxProtocolParser::OnChecksumFirst(uint8_t b)
{
    received_ = b;
    Enter(kChecksumSecond);
}

void HxProtocolParser::OnChecksumSecond(uint8_t b)
{
    received_ = uint16_t(received_ | b << 8);
    Request request = request_;
    // Drops only the state, raw_ and echo_; the sums and request fields used below survive. The
    // parser is thus idle again before the request is served.
    Clear();
    if (received_ != sum_) {
        Log("%s", host_->Translate("HX: CheckSum ERROR !!!\n"));
        Send({kShortPacket, 0});
        return;
    }
    switch (request) {
        case kRead: ServeRead(false); break;
        case kPackedRead: ServeRead(host_->PackReplies()); break;
        case kSize: ServeSize(); break;
        case kWrite: ServeWrite(); break;
        case kNoRequest: break;
    }
}

void HxProtocolParser::OnControlText(uint8_t b)
{
    if (b != 'B' && b != 'E') {
        PassRaw();
        return;
    }
    match_ = b == 'B' ? kBreakWord : kEchoWord;
    // The first letter has already been matched by choosing the word.
    matched_ = 1;
    Enter(kControlMatch);
}

void HxProtocolParser::OnControlMatch(uint8_t b)
{
    if (b != uint8_t(match_[matched_])) {
        PassRaw();
        return;
    }
    if (match_[++matched_] != '\0')
        return;
    // Comparing addresses is enough, since match_ is only ever set to one of the two arrays.
    if (match_ == kEchoWord) {
        Log("%s", host_->Translate("HX: ECHO : "));
        Enter(kEchoFirst);
    } else {
        Enter(kBreakDelay);
    }
}

void HxProtocolParser::OnBreakDelay(uint8_t b)
{
    // The parser is back in idle before the host is told to act.
    Clear();
    host_->StartBreak(b);
}

void HxProtocolParser::OnEchoFirst(uint8_t b)
{
    if (b == 0) {
        // An empty text is echoed as its zero byte; a longer text goes back without its
        // terminator.
        Send({0});
        Log("\xAB"
            "000"
            "\xBB\n");
        Clear();
        return;
    }
    echo_.assign(1, b);
    Enter(kEchoText);
}

void HxProtocolParser::OnEchoText(uint8_t b)
{
    if (b != 0) {
        // A text as long as the longest packet at most; beyond, the message is broken.
        if (echo_.size() == kEchoLimit)
            PassRaw();
        else
            echo_.push_back(b);
        return;
    }
    host_->SendToHost(echo_.data(), echo_.size());
    std::string logged;
    for (size_t i = 0; i < echo_.size() && i < kEchoLogged; ++i) {
        uint8_t c = echo_[i];
        // Bytes outside 041 to 0176, the space included, are logged as three octal digits in
        // brackets.
        logged += c >= 041 && c <= 0176 ? std::string(1, char(c)) : FormatText("\xAB%03o\xBB", unsigned(c));
    }
    host_->LogText(logged + "\n");
    Clear();
}

// ---------------------------------------------------------------------------------------------
// The requests

void HxProtocolParser::SendStatus(uint8_t x)
{
    // The sum covers the two body bytes and goes out low byte first; for Y it is 82 + 89 = 171.
    uint16_t sum = uint16_t('R' + x);
    Send({kShortPacket, 2, 'R', x, uint8_t(sum), uint8_t(sum >> 8)});
}

// Callers must have checked block_ < size, or the subtraction below would wrap. With size 800,
// block 798 and count 1500, three blocks are needed and two remain, so count_ becomes 1024.
bool HxProtocolParser::CutAtEnd(uint64_t size)
{
    uint64_t blocks = (uint64_t(count_) + kBlock - 1) / kBlock;
    if (block_ + blocks <= size)
        return false;
    count_ = uint32_t((size - block_) * kBlock);
    Log(">  %u  ", count_);
    return true;
}

void HxProtocolParser::ServeRead(bool packed)
{
    Log(host_->Translate(packed ? "HX: read :  Unit: %u  |  Block:%7u  |  ByteCount: %5u  "
                                : "HX: READ :  Unit: %u  |  Block:%7u  |  ByteCount: %5u  "),
        unsigned(unit_), block_, count_);
    uint64_t size = host_->UnitBlocks(unit_);
    // A unit without an image has 0 blocks, so it is answered with F here too.
    if (block_ >= size) {
        Log("%s", host_->Translate("-- EOF\n"));
        SendStatus('F');
        return;
    }
    CutAtEnd(size);
    // Tested after the cut, so a large request near the end of the medium can still pass. The
    // packed reply carries no length and needs no such limit.
    if (!packed && count_ >= kPlainReadLimit) {
        Log("%s", host_->Translate("-- ERROR\n"));
        SendStatus('E');
        return;
    }
    // Zeroed first, so bytes that a short read does not fill go out as zeros.
    readBuffer_.assign(count_, 0);
    if (count_ > 0 && host_->ReadUnit(unit_, block_, int(count_), readBuffer_.data()) == 0) {
        Log("%s", host_->Translate("-- ERROR\n"));
        SendStatus('E');
        return;
    }
    if (!packed) {
        // The length counts R, D and the data: 512 bytes give 514, sent as 2, 2.
        uint16_t k = uint16_t(count_ + 2);
        std::vector<uint8_t> reply{kLongPacket, uint8_t(k), uint8_t(k >> 8), 'R', 'D'};
        // The sum of the letters R and D, 82 + 68 = 150.
        uint16_t sum = 0226;
        for (uint8_t d : readBuffer_)
            sum = uint16_t(sum + d);
        reply.insert(reply.end(), readBuffer_.begin(), readBuffer_.end());
        reply.insert(reply.end(), {uint8_t(sum), uint8_t(sum >> 8)});
        Send(reply);
        Log("\n");
        return;
    }
    std::vector<uint8_t> records = PackRecords(readBuffer_.data(), readBuffer_.size());
    std::vector<uint8_t> reply{kPackedReply};
    uint16_t sum = 0;
    size_t restored = 0;
    // Adds up what the records would unpack to, a check that feeds only the log line. The loop
    // stops at the single end byte.
    for (size_t i = 0; i + 1 < records.size();) {
        if (records[i] == 1) {
            restored += records[i + 1] == 0 ? kRunLimit : records[i + 1];
            i += 3;
        } else {
            restored += records[i];
            i += 1 + records[i];
        }
    }
    for (uint8_t r : records)
        sum = uint16_t(sum + r);
    reply.insert(reply.end(), records.begin(), records.end());
    reply.insert(reply.end(), {uint8_t(sum), uint8_t(sum >> 8)});
    Send(reply);
    // A plain reply has five bytes before the data and two after. For 512 zeros it takes 519 bytes
    // against 10 packed, so 509 are saved.
    size_t plainLength = size_t(count_) + 7;
    if (restored == count_)
        Log(host_->Translate("|  Bytes Saved: %5i\n"), int(plainLength) - int(reply.size()));
    else
        Log(host_->Translate("\nRAW Bytes: %5u  |  Header Bytes: %5u  |  Total Sent: %5u  |  To Restore: %5u\n"),
            count_, unsigned(reply.size() - (records.size() - 1)), unsigned(reply.size()), unsigned(restored));
}

void HxProtocolParser::ServeSize()
{
    uint64_t blocks = host_->UnitBlocks(unit_);
    // The reply has four bytes for the size, so a larger medium is reported as the greatest 32-bit
    // value.
    uint32_t n = uint32_t(std::min<uint64_t>(blocks, 0xFFFFFFFFu));
    Log(host_->Translate("HX: SIZE :  Unit: %u  |  Blocks:%6u\n"), unsigned(unit_), n);
    std::vector<uint8_t> reply{kShortPacket,    6, 'R', 's', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16),
                               uint8_t(n >> 24)};
    // 0305 is 'R' + 's', 82 + 115; the four size bytes are added to it.
    uint16_t sum = uint16_t(0305 + reply[4] + reply[5] + reply[6] + reply[7]);
    reply.insert(reply.end(), {uint8_t(sum), uint8_t(sum >> 8)});
    Send(reply);
}

void HxProtocolParser::ServeWrite()
{
    uint64_t size = host_->UnitBlocks(unit_);
    if (block_ >= size) {
        Log("%s", host_->Translate("-- EOF\n"));
        SendStatus('F');
        return;
    }
    if (count_ == 0) {
        Log("%s", host_->Translate("-- ERROR\n"));
        SendStatus('E');
        return;
    }
    bool cut = CutAtEnd(size);
    if (host_->WriteUnit(unit_, block_, int(count_), writeBuffer_.data()) > 0) {
        // Ends the log line that OnWriteFields began.
        Log("\n");
        SendStatus('Y');
        return;
    }
    Log("%s", host_->Translate("-- ERROR\n"));
    // A failed write that had also run past the end is reported as end of medium, not as an error.
    SendStatus(cut ? 'F' : 'E');
}

// The reply is block 0 of unit 0 as bare bytes, without header or checksum. A block is sent even
// when the read fails, zeroed beforehand.
void HxProtocolParser::ServeBoot()
{
    Log("%s", host_->Translate("HX: BOOT :  Unit: 0  "));
    readBuffer_.assign(kBlock, 0);
    bool read = host_->ReadUnit(0, 0, int(kBlock), readBuffer_.data()) != 0;
    Log("%s", read ? "\n" : host_->Translate("-- ERROR\n"));
    Send(readBuffer_);
}
