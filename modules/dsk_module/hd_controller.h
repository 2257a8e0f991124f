// The host-disk device behind HD: eight units of any size, a command register and a
// parameter register; every command runs at once, moving whole blocks between the
// image and the bus memory image.
#pragma once

#include "modules/dsk_module/image_unit.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kHdCommandAddress = 0177720;
constexpr uint32_t kHdParameterAddress = 0177722;
constexpr int kHdUnitCount = 8;
constexpr uint64_t kHdNewImageBytes = 819200;

struct HdUnit {
    ImageUnit image;  // Size() in 512-byte blocks
    std::atomic<uint32_t> headerBytes{0};
};

// Blocks and header of an image file from its length and its first bytes.
struct HdImageLayout {
    uint64_t blocks = 0;
    uint32_t headerBytes = 0;
};
HdImageLayout ReadHdImageLayout(uint64_t fileBytes, const uint8_t* firstBytes, size_t firstCount);
// Opens (or, with create, makes a new kHdNewImageBytes file for) an image of any size and takes
// its layout: its size in blocks and its header length. False when there is no file.
bool OpenHdImage(ImageUnit& image, std::atomic<uint32_t>& headerBytes, const std::string& fullPath, bool create);

class HdController : public PDP11A16_DeviceClass {
public:
    static constexpr int kUnitCount = kHdUnitCount;

    HdController();

    // Bus INIT changes nothing in this device.

    // Block transfers after the unit's header; a transfer is cut at the end of the
    // medium. The number of bytes moved, 0 on failure.
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer);
    int WriteBlocks(int unit, uint32_t block, int bytes, const void* buffer);

    // Opens (or creates) a unit's image; any size is taken, so only a missing file is refused.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);
    void DetachImage(int unit) { units_[unit].image.Close(); }

    HdUnit& Unit(int unit) { return units_[unit]; }
    ImageUnit& Image(int unit) { return units_[unit].image; }

private:
    uint16_t CommandImage() { return tables_->ReadWord(kHdCommandAddress); }
    uint16_t ParameterImage() { return tables_->ReadWord(kHdParameterAddress); }
    void WriteCommand(uint16_t);
    void WriteParameter(uint16_t);
    // Runs one command; true when it failed.
    bool ExecuteCommand(uint16_t command);
    bool Transfer(bool write);
    bool HasImage(int unit) { return unit >= 0 && unit < kHdUnitCount && units_[unit].image.IsOpen(); }
    uint64_t UnitSize(int unit) { return HasImage(unit) ? units_[unit].image.Size() : 0; }

    HdUnit units_[kHdUnitCount];
    uint16_t unit_ = 0;
    uint16_t block_ = 0;
    uint16_t address_ = 0;
    uint16_t wordCount_ = 0;
    uint16_t parameter_ = 0;
    std::vector<uint8_t> transfer_;
};
