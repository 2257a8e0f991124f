#include "modules/port_module/PDP11A16_PrinterPort.h"

#include <new>

#include "modules/port_module/port_module.h"
#include "sorvex/lng.h"

namespace {

constexpr char LinkAlias[] = "PDP11A16_PrinterPort";
constexpr int Octal = 2, ConfigMode = 0;
constexpr uint16_t PrinterBR = 4, PrinterPosition = 3;

}  // namespace

PDP11A16_PrinterPort::PDP11A16_PrinterPort(ConfigInterface* config, const char* name)
    : ObjectClass(config, "device", "PrinterPort", name, Port_module_Records().FindType("PrinterPort"), false),
      AbstractDeviceClass("PDP11A16"), Output("stream", "ByteStream", "", this),
      BaseIO_Address("BaseIO_Address", "", this, 0177514, 0, 0177777, {}, Octal, ConfigMode, false),
      BaseVectorsAddress("BaseVectorsAddress", "", this, 0200, 0, 0777, {}, Octal, ConfigMode, false)
{
    if (GetInitState() <= 0)
        return;
    DeviceComponent c;
    c.name = LngTranslate("Printer Port");
    c.wordCount = 2;
    c.baseAddress = uint16_t(BaseIO_Address.GetValue());
    c.vectorCount = 1;
    c.vector = Vector();
    c.latencyNs = 600;
    c.access = 3;
    components_.push_back(c);
    Power.Link(LinkAlias, MakeCallback<&PDP11A16_PrinterPort::OnPowerChanged>(this), false, false);
    AbstractDeviceClass::Reset.Link(LinkAlias, MakeCallback<&PDP11A16_PrinterPort::OnResetChanged>(this), false, false);
    BindObject(this);
}

PDP11A16_PrinterPort::~PDP11A16_PrinterPort() = default;

ObjectClass* CreatePDP11A16_PrinterPort(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_PrinterPort(parent, objectName);
}

void PDP11A16_PrinterPort::BusAccess(int kind, int, uint32_t address)
{
    // Held from a before-call to the next after-call, one level deep (as the DL11-W).
    if (!accessHolds_) {
        lock_.Lock();
        accessHolds_ = true;
    }
    if (kind == AfterWrite) {
        const uint32_t offset = address - StatusAddress();
        const uint16_t v = tables_ ? tables_->ReadWord(address & ~1u) : 0;
        if (offset == 0) {
            const bool wasIE = ie_;
            ie_ = v & IE;
            status_ = uint16_t((status_ & (OFFLINE | READY)) | (ie_ ? IE : 0));
            Store(StatusAddress(), status_);
            if (!wasIE && ie_ && (status_ & READY))
                RequestInterrupt(Vector(), PrinterBR, PrinterPosition, 1);
            else if (wasIE && !ie_)
                CancelInterrupt(Vector());
        } else if (offset == 2) {
            Store(StatusAddress() + 2, 0);
            if (status_ & READY) {
                status_ &= ~READY;
                Store(StatusAddress(), status_);
                CancelInterrupt(Vector());
                Output.Write(v & 0377);
                if (bus_)
                    bus_->PostDelayedCall(this, &RunOnReady, ReadyPolls);
            }
        }
    }
    if (kind == AfterRead || kind == AfterWrite) {
        accessHolds_ = false;
        lock_.Unlock();
    }
}

void PDP11A16_PrinterPort::OnReady()
{
    // READY is tested under the lock, so that a write in between is never overtaken.
    ScopedRecursiveSpinLock guard(&lock_);
    if (status_ & READY)
        return;
    status_ |= READY;
    Store(StatusAddress(), status_);
    if (ie_)
        RequestInterrupt(Vector(), PrinterBR, PrinterPosition, 1);
}

void PDP11A16_PrinterPort::Reset()
{
    ScopedRecursiveSpinLock guard(&lock_);
    status_ = uint16_t(READY | (Output.GetPeerCount() == 0 ? OFFLINE : 0));
    Store(StatusAddress(), status_);
    ie_ = false;
    Store(StatusAddress() + 2, 0);
}

void PDP11A16_PrinterPort::PrepareDevice()
{
    Reset();
    PrintInfoRow(LngTranslate("Printer Port"));
}

void PDP11A16_PrinterPort::OnPowerChanged(const char*, int value)
{
    if (value >= 0 && tables_)
        Reset();
}

void PDP11A16_PrinterPort::OnResetChanged(const char*, int value)
{
    if (value >= 0 && tables_)
        Reset();
}
