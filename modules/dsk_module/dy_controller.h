// The RX02-type double-density floppy controller behind the DY device: the density of the
// GO, the sector buffer filled and emptied by DMA, the error code read by DMA, its status
// bits and timings on the shared RX controller core. The device object supplies the events
// in emulated time.
#pragma once

#include "modules/dsk_module/rx_controller_core.h"

#include <atomic>
#include <cstdint>
#include <string>

constexpr uint32_t kDyCsAddress = kRxCsAddress;
constexpr uint32_t kDyDbAddress = kRxDbAddress;
constexpr uint16_t kDyVector = kRxVector;
constexpr uint64_t kDyNewImageBytes = 512512;
constexpr size_t kDyBufferBytes = 512;

// How an image of a given size is laid out.
struct DyImageGeometry {
    bool accepted = false;
    bool doubleDensity = false;
    bool logicalLayout = false;
    const char* modeText = "";  // shown in the attach message
};
DyImageGeometry ClassifyDyImage(uint64_t fileBytes);

// The function's events come before the lamps'.
enum class DyEvent { Complete, Fail, ReadStatusDone, ReadErrorCode, ActivityOff, MotorOff };

struct DyUnit : RxUnit {
    std::atomic<bool> doubleDensity{false};
};

class DyController : public RxControllerCore<DyUnit, DyEvent, kDyBufferBytes> {
public:
    using Event = DyEvent;
    static constexpr size_t kEventCount = 6;

    DyController();

    void ResetController() override;
    void OnEvent(DyEvent event);

    // Opens (or creates) a unit's image and takes its layout from its size; the unit
    // is left without medium when the file is missing or its size is refused.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);
    void DetachImage(int unit);

protected:
    uint16_t UnitStatus(int unit) const override;
    int SectorBytes(int unit) const override { return units_[unit].doubleDensity ? 256 : 128; }
    uint16_t OwnCsBits() const override;
    void OnCommandWritten(uint16_t cs) override;
    void OnDbWritten() override;

private:
    // A read or write sector whose address passed the common checks: the density of the
    // GO must match the medium's, and a write needs a writable unit.
    void StartOnMedium();
    void MoveBuffer(bool fill, uint16_t address);
    void ReadErrorCode();

    bool density_ = false;
    int wordCount_ = 0;
    uint16_t busAddress_ = 0;
};
