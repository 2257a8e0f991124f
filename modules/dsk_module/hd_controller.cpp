/*
 * Serves a block disk through a command register and a parameter register. The program writes a
 * parameter and then a command that latches it as unit, block, memory address or word count;
 * commands 5 and 6 then read or write using the latched values. Commands run to their end inside
 * the register write, and a failure shows as bit 15 of the command register. The block calls below
 * the registers work on the image alone, behind its header if it has one.
 */
#include "modules/dsk_module/hd_controller.h"

#include "modules/dsk_module/block_image.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint16_t kFailed = 0100000;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kMemoryEnd = 0200000;
}  // namespace

HdImageLayout ReadHdImageLayout(uint64_t fileBytes, const uint8_t* firstBytes, size_t firstCount)
{
    HdImageLayout layout;
    layout.blocks = fileBytes / kBlock;
    // Both lengths are checked because bytes 254 and 255 are read next. They hold the block count,
    // low byte first: 0x34, 0x12 gives 4660 blocks, whatever the file's real length.
    if (fileBytes >= 256 && firstCount >= 256 && firstBytes[0] == 'M' && firstBytes[1] == 'Z') {
        layout.headerBytes = kBlock;
        layout.blocks = static_cast<uint64_t>(firstBytes[254] | firstBytes[255] << 8);
    }
    return layout;
}

// The largest word count needs 2 * 65535 = 131070 bytes; one block is added on top.
HdController::HdController() : transfer_(2u * 0177777 + kBlock)
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kHdCommandAddress;
    registers.access = 3;
    // The image holds both registers as the program wrote them: a read asks nothing.
    Registers<HdController>(registers, {{0, &HdController::CommandImage, &HdController::WriteCommand, 0177777},
                                        {2, &HdController::ParameterImage, &HdController::WriteParameter, 0177777}});
}

// A command acts on the whole word in the image, a byte write's other byte as it was.
void HdController::WriteCommand(uint16_t)
{
    uint16_t command = CommandImage();
    // A word with bit 15 set is not executed, so after a failure the program must clear that bit
    // before a command runs again. Only the high byte is rewritten: a failed command 5 reads back
    // as 0100005.
    if ((command & kFailed) == 0 && ExecuteCommand(command))
        tables_->WriteByte(kHdCommandAddress + 1, static_cast<uint8_t>((command | kFailed) >> 8));
}

void HdController::WriteParameter(uint16_t)
{
    parameter_ = ParameterImage();
}

bool HdController::ExecuteCommand(uint16_t command)
{
    uint8_t* m = tables_->Memory();
    switch (command) {
        // The parameter is latched even when the command reports failure, here as in commands 2
        // and 4.
        case 1: unit_ = parameter_; return !HasImage(unit_);
        case 2: block_ = parameter_; return UnitSize(unit_) > 0 && block_ >= UnitSize(unit_);
        case 3: address_ = parameter_; return false;
        case 4: {
            wordCount_ = parameter_;
            uint64_t size = UnitSize(unit_);
            // Signed, because fewer than 256 words at block 0 gives -1, which is raised to 0
            // below. Block 10 with 512 words ends at block 11 and fails on a unit of 11 blocks.
            int64_t last = static_cast<int64_t>(block_) + wordCount_ / 256 - 1;
            return size > 0 && static_cast<uint64_t>(std::max<int64_t>(last, 0)) >= size;
        }
        case 5: return Transfer(false);
        case 6: return Transfer(true);
        case 7: {
            uint16_t blocks = static_cast<uint16_t>(UnitSize(unit_) & 0xFFFF);
            // Stored directly in the register's image, where the program's next read finds it.
            // parameter_ must follow, since a later command takes its value from there.
            m[kHdParameterAddress] = static_cast<uint8_t>(blocks);
            m[kHdParameterAddress + 1] = static_cast<uint8_t>(blocks >> 8);
            parameter_ = blocks;
            return false;
        }
        default: return false;
    }
}

bool HdController::Transfer(bool write)
{
    uint32_t wanted = 2u * wordCount_;
    // The memory side ends with the address space; a cut transfer reports failure.
    uint32_t bytes = std::min(wanted, kMemoryEnd - address_);
    if (bytes == 0)
        return true;
    uint8_t* memory = tables_->Memory() + address_;
    int moved;
    if (write) {
        moved = WriteBlocks(unit_, block_, static_cast<int>(bytes), memory);
    } else {
        // Data passes through transfer_ so that memory receives just the bytes ReadBlocks reports.
        moved = ReadBlocks(unit_, block_, static_cast<int>(bytes), transfer_.data());
        std::memcpy(memory, transfer_.data(), static_cast<size_t>(moved));
    }
    return moved <= 0 || static_cast<uint32_t>(moved) < wanted;
}

int HdController::ReadBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    int n = BlockBytesOnMedium(UnitSize(unit), block, bytes);
    if (n == 0)
        return 0;
    HdUnit& u = units_[unit];
    // Blocks the medium counts but the file does not hold read as zeros.
    ReadImageBlocks(u.image, u.headerBytes, block, n, buffer);
    // Success depends on the image being open, not on how much the file supplied.
    return u.image.IsOpen() ? n : 0;
}

int HdController::WriteBlocks(int unit, uint32_t block, int bytes, const void* buffer)
{
    int n = BlockBytesOnMedium(UnitSize(unit), block, bytes);
    if (n == 0)
        return 0;
    HdUnit& u = units_[unit];
    return WriteImageBlocks(u.image, u.headerBytes, block, n, buffer) ? n : 0;
}

bool OpenHdImage(ImageUnit& image, std::atomic<uint32_t>& headerBytes, const std::string& fullPath, bool create)
{
    if (!OpenOrCreateImage(image, fullPath, create, kHdNewImageBytes))
        return false;
    uint8_t first[kBlock] = {};
    size_t n = image.Read(0, first, sizeof first);
    // The count actually read is passed on, so a short file is not searched for a header in the
    // zero padding.
    HdImageLayout layout = ReadHdImageLayout(image.FileLength(), first, n);
    headerBytes = layout.headerBytes;
    image.SetSize(layout.blocks);
    return true;
}

ImageAttachResult HdController::AttachImage(int unit, const std::string& fullPath, bool create)
{
    // Every failure to open or create is reported as NotFound.
    return OpenHdImage(units_[unit].image, units_[unit].headerBytes, fullPath, create) ? ImageAttachResult::Attached
                                                                                       : ImageAttachResult::NotFound;
}
