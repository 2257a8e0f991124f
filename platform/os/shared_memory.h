// Named shared memory blocks of the running user, shared by every running instance of the program.
//
// A block is the POSIX shared memory object "/<name>.<uid>" of mode 0600, so no other user can
// open it. Like a named Windows mapping it counts as existing only while someone maps it: every
// open block holds a shared lock on its object, and an opener that finds no other holder takes the
// block as new and fills it with zeros. The last one to close removes the object.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class SharedMemoryBlock {
public:
    enum class OpenResult {
        Opened,  // mapped; IsNew tells whether it was fresh
        CreateFailed,
        MapFailed,
    };

    SharedMemoryBlock() = default;
    ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    // Opens or creates the block and maps size bytes of it (any earlier block is closed first).
    OpenResult Open(const char* name, size_t size);
    // Unmaps; the object is removed when no other opener is left.
    void Close();

    void* GetData() const { return data_; }
    size_t GetSize() const { return size_; }
    // No live mapping existed before this one: the block was zeroed.
    bool IsNew() const { return isNew_; }
    const std::string& GetObjectName() const { return objectName_; }

    // An exclusive claim that this opener holds until it lets go or closes the block, so that the others learn
    // whether any live process holds it without knowing or signalling a process. False when another opener
    // holds it (or the block is not open); true also when this one holds it already.
    bool TryClaim(unsigned slot);
    void ReleaseClaim(unsigned slot);

    // "/<name>.<uid>" for the running user.
    static std::string ObjectNameFor(const char* name);

private:
    int fd_ = -1;
    void* data_ = nullptr;
    size_t size_ = 0;
    bool isNew_ = false;
    std::string objectName_;
};

}  // namespace platform
