// The MS1201 processor board ("MS1201"): RAM, the user ROM, the system ROM
// with its SEL1-switched overlay, the boot ROM and boot RAM, SEL1 and SEL2,
// and the 50/60 Hz line clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"

class MS1201_Class : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    static constexpr uint32_t kUserRomBase = 0140000, kUserRomBytes = 8192;
    static constexpr uint32_t kSystemRomBase = 0160000, kSystemRomBytes = 6144;
    static constexpr uint32_t kHighOverlay = 0164000, kOverlayEnd = 0173000;
    static constexpr uint32_t kBootRomBase = 0173000, kBootRomEnd = 0174000;
    static constexpr uint32_t kBootRamBase = 0177600, kBootRamEnd = 0177700;
    static constexpr uint32_t kSel2 = 0177714, kSel1 = 0177716;
    static constexpr uint16_t kFullOverlayBit = 010, kLowOverlayBit = 04;

    MS1201_Class(ConfigInterface* config, const char* alias);
    ~MS1201_Class() override;

    // Schedules the line clock and prints the device-table rows.
    void PrepareDevice() override;
    // The after-init step: RAM, boot RAM, SEL1, the overlay and the ROMs.
    void InstallMemory();
    // Applies or removes the system ROM over [first, end).
    void SetRomOverlay(uint32_t first, bool on, uint32_t end);
    void OnLineClockTick();
    void OnPowerChanged(const char* name, int value);
    void OnResetChanged(const char* name, int value);

    int LineClockHz() const { return lineClockHz_; }
    bool UserRomPresent() const { return userRomPresent_; }

    IntegerConstant RAM_Size_Kb;
    IntegerConstant RAM_Latency_NS;
    IntegerConstant BootROM_Latency_NS;
    IntegerConstant UserROM_Latency_NS;

private:
    // Reads up to `bytes` bytes of the file into the ROM image at `base`;
    // false when it cannot be opened.
    bool ReadRomFile(const std::string& path, uint32_t base, uint32_t bytes);
    void AppendFileError(const char* format, const std::string& path);
    // Step 6 of after-init, also run by Power off and Reset on.
    void EnterStartOverlay();
    void ChangeOverlay(uint16_t oldBits, uint16_t newBits);
    uint32_t FrequencyKHz() const;
    uint16_t ReadSel1() { return sel1_; }
    void WriteSel1(uint16_t overlayBits);
    void WriteSel2(uint16_t);

    std::vector<uint8_t> rom_;
    std::vector<BusAddressTables::Snapshot> saved_;
    std::vector<uint8_t> boardHeld_;
    bool userRomPresent_ = false;
    uint16_t sel1_ = 0;
    int lineClockHz_ = 0;
    uint32_t overlayLatencyNs_ = 0;
    uint32_t overlayLatencyCycles_ = 0;
};

// Creator of type "MS1201".
ObjectClass* CreateMS1201_Board(ConfigInterface* parent, const char* objectName);
