/*
 * Maps a stretch of the bus address space as read-only memory filled from a binary file. The
 * constructor reads the settings, tests that the file opens and describes the range as a
 * component. The contents are read later, when PrepareDevice calls LoadROM, which needs the bus
 * tables. MappedBytes sizes both the component and the loaded image, so the two cover the same
 * range.
 */
#include "modules/cpu11_module/ROM_Module.h"
#include "platform/os/regular_file.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "modules/cpu11_module/cpu11_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {
constexpr int kDecimal = 0, kOctal = 2;
constexpr uint32_t kAddressSpace = 0200000;
}  // namespace

ROM_Class::ROM_Class(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "device", "ROM", alias, CPU11_module_Records().FindType("ROM"), false),
      AbstractDeviceClass("PDP11A16")
{
    if (GetInitState() <= 0)
        return;
    ConfigInterface* cfg = GetConfig();
    baseAddress_ = uint16_t(cfg->LoadNamedIntParameter(this, "ROM_BaseAddress", 0140000, kOctal, nullptr));
    bytes_ = uint16_t(cfg->LoadNamedIntParameter(this, "ROM_Bytes", 8192, kDecimal, nullptr));
    latencyNs_ = uint32_t(cfg->LoadNamedIntParameter(this, "ROM_LatencyNS", 120, kDecimal, nullptr));
    char path[4096] = {};
    cfg->LoadPathParameter(this, "ROM_DataFile", path, "");
    path_ = path;
    disabled_ = cfg->LoadBoolParameter(this, "ROM_Disable", false);
    if (!path_.empty() && !disabled_) {
        if (std::FILE* f = platform::OpenRegularStream(path_.c_str(), "rb")) {
            std::fclose(f);
        } else {
            // Marking the module disabled registers its component as disabled and makes LoadROM
            // return without touching the bus.
            disabled_ = true;
            const std::string text =
                FormatTranslated("%s ERROR: User ROM data file NOT found: [%s]", GetName(), path_.c_str());
            SetErrorText((std::string(GetErrorText()) + "\n" + text).c_str());
            SetInitState(0);
        }
    }
    DeviceComponent c;
    c.disabled = disabled_;
    c.baseAddress = baseAddress_;
    c.wordCount = MappedBytes() / 2;
    c.latencyNs = latencyNs_;
    c.access = 1 | DeviceComponent::kQuietReadAccess;  // read as memory is read
    components_.push_back(c);
    BindObject(this);
}

ROM_Class::~ROM_Class() = default;

ObjectClass* CreateROM_Module(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) ROM_Class(parent, objectName);
}

// A ROM never wraps past 0177777 to address 0.
uint32_t ROM_Class::MappedBytes() const
{
    // With base 0177000 and 8192 bytes configured, only the last 512 bytes are mapped. At the
    // default base 0140000 all 8192 fit.
    return std::min<uint32_t>(bytes_, kAddressSpace - baseAddress_);
}

void ROM_Class::PrepareDevice()
{
    LoadROM();
    PrintInfoRow(LngTranslate("ROM Module"));
}

void ROM_Class::LoadROM()
{
    if (path_.empty() || disabled_ || !tables_)
        return;
    // Bytes the file does not supply (short or vanished file) read as 0.
    std::vector<uint8_t> image(MappedBytes(), 0);
    if (std::FILE* f = platform::OpenRegularStream(path_.c_str(), "rb")) {
        size_t got = std::fread(image.data(), 1, image.size(), f);
        (void)got;
        std::fclose(f);
    } else {
        Print(FormatTranslated("\n%s ERROR: User ROM data file NOT found: [%s]\n", GetName(), path_.c_str()).c_str());
    }
    for (uint32_t i = 0; i < image.size(); ++i) {
        uint32_t a = baseAddress_ + i;
        tables_->WriteByte(a, image[i]);
        // Both marks are cleared because MY_BusBridge::HostBusAccess accepts the first step of a
        // write to RAM before it tests whether the address is writable.
        tables_->SetRam(a, false);
        tables_->SetWritable(a, false);
    }
}
