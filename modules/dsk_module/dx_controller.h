// The RX01-type single-density floppy controller behind the DX device: the 128-byte sector
// buffer moved one byte at a time through DB, the deleted-data marks, its status bits,
// error register and timings on the shared RX controller core. The device object supplies
// the events in emulated time.
#pragma once

#include "modules/dsk_module/rx_controller_core.h"

#include <cstdint>
#include <string>

constexpr uint32_t kDxCsAddress = kRxCsAddress;
constexpr uint32_t kDxDbAddress = kRxDbAddress;
constexpr uint16_t kDxVector = kRxVector;
constexpr int kDxSectorBytes = 128;
constexpr uint64_t kDxImageBytes = 256256;

// How an image of a given size is laid out.
struct DxImageGeometry {
    bool accepted = false;
    bool logicalLayout = false;
    const char* modeText = "";  // shown in the attach message
};
DxImageGeometry ClassifyDxImage(uint64_t fileBytes);

// The function's events come before the lamps'.
enum class DxEvent { Complete, Fail, ReadStatusDone, TransferReady, ActivityOff, MotorOff };

struct DxUnit : RxUnit {
    // Deleted-data marks by track and sector (1..26); kept in memory only.
    bool deleted[kRxTracks][kRxSectorsPerTrack + 1] = {};
};

class DxController : public RxControllerCore<DxUnit, DxEvent, kDxSectorBytes> {
public:
    using Event = DxEvent;
    static constexpr size_t kEventCount = 6;

    DxController();

    void ResetController() override;
    void OnEvent(DxEvent event);

    // Opens (or creates) a unit's image and takes its layout from its size; the unit
    // is left without medium when the file is missing or its size is refused.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);

protected:
    uint16_t UnitStatus(int unit) const override;
    int SectorBytes(int) const override { return kDxSectorBytes; }
    void OnCommandWritten(uint16_t cs) override;
    void OnDbWritten() override;
    void OnDbRead(bool before) override;
    void PostStatus() override;

private:
    void StartFunction(uint16_t cs);
    void TakeSectorAddress(uint16_t db);

    bool deletedData_ = false;
};
