/*
 * Hands out a file byte by byte from two buffers, one being read while a worker thread refills the
 * other. Opening fills both halves at once; GetByte drains the current one and SwitchHalves waits
 * for the worker, starts the next refill and changes over. A single global reader serves all
 * callers, so opening a file ends the previous one. Nothing is locked, so calls must not overlap.
 */
#include "sorvex/read_ahead_reader.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/os/regular_file.h"

namespace {

class ReadAheadReader {
public:
    ReadAheadReader() { Reset(); }
    ~ReadAheadReader() { Forget(); }

    ReadAheadHandle Open(const char* fileName)
    {
        Forget();
        Reset();
        // Counts up with each opening, so a handle from an earlier file no longer matches and
        // reads as ended.
        handle_ = ++lastHandle_;
        fd_ = platform::OpenRegularFile(fileName, O_RDONLY);
        // With a negative descriptor nothing is read: the caller still gets a handle, and the
        // first GetByte returns -1.
        Fill(0);
        if (!exhausted_)
            Fill(1);
        return handle_;
    }

    int GetByte(ReadAheadHandle handle)
    {
        if (handle == 0 || handle != handle_ || atEnd_)
            return -1;
        const Half& half = halves_[current_];
        // Happens for an empty file, or when the file ended exactly at the end of the previous
        // half.
        if (half.end == 0) {
            atEnd_ = true;
            return -1;
        }
        const int byte = half.bytes[position_++];
        if (position_ < half.end)
            return byte;
        // A half that is not full is the last one, so its final byte is returned now and the next
        // call gives -1.
        if (half.end < kReadAheadHalfSize) {
            atEnd_ = true;
            return byte;
        }
        SwitchHalves();
        return byte;
    }

    void Close(ReadAheadHandle handle)
    {
        if (handle != 0 && handle == handle_)
            Forget();
    }

private:
    struct Half {
        std::array<uint8_t, kReadAheadHalfSize> bytes;
        size_t end;  // number of valid bytes
    };

    void Reset()
    {
        atEnd_ = false;
        exhausted_ = false;
        current_ = 0;
        position_ = 0;
        halves_[0].end = 0;
        halves_[1].end = 0;
    }

    // Waits for the worker, closes the file and drops the handle.
    void Forget()
    {
        // Joined before closing, so the worker cannot read from a closed or reused descriptor.
        if (worker_.joinable())
            worker_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        handle_ = 0;
    }

    // Reads until the half is full or the file ends; a short half means nothing more is to be read.
    void Fill(int index)
    {
        Half& half = halves_[index];
        size_t got = 0;
        while (fd_ >= 0 && got < kReadAheadHalfSize) {
            const ssize_t n = ::read(fd_, half.bytes.data() + got, kReadAheadHalfSize - got);
            if (n < 0 && errno == EINTR)
                continue;
            // A read error other than an interruption is treated as the end of the file.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        half.end = got;
        if (got < kReadAheadHalfSize)
            exhausted_ = true;
    }

    void SwitchHalves()
    {
        const int emptied = current_;
        halves_[emptied].end = 0;
        // Must come before exhausted_ is read and the other half is used. Assigning to a thread
        // that is still joinable would also end the program.
        if (worker_.joinable())
            worker_.join();
        // The index is copied, since current_ changes while the worker runs.
        if (!exhausted_)
            worker_ = std::thread([this, emptied] { Fill(emptied); });
        current_ = 1 - emptied;
        position_ = 0;
    }

    std::array<Half, 2> halves_;
    int fd_ = -1;
    ReadAheadHandle handle_ = 0;
    ReadAheadHandle lastHandle_ = 0;
    bool atEnd_ = false;
    bool exhausted_ = false;  // written by the worker; read only after it was joined
    int current_ = 0;
    size_t position_ = 0;
    std::thread worker_;
};

ReadAheadReader gReader;

}  // namespace

ReadAheadHandle ReadAheadOpen(const char* fileName)
{
    return gReader.Open(fileName);
}

int ReadAheadGetByte(ReadAheadHandle handle)
{
    return gReader.GetByte(handle);
}

void ReadAheadClose(ReadAheadHandle handle)
{
    gReader.Close(handle);
}
