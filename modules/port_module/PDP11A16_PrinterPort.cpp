/*
 * Models a printer port whose program sees a status and a data register. A character written
 * clears READY, goes to the output at once and posts a delayed processor-poll call, which sets
 * READY again and requests the interrupt if enabled. Reset puts the port back to READY and finds
 * out whether something is connected.
 */
#include "modules/port_module/PDP11A16_PrinterPort.h"

#include <new>

#include "modules/port_module/port_module.h"
#include "sorvex/lng.h"

namespace {

constexpr char kLinkAlias[] = "PDP11A16_PrinterPort";
constexpr int kOctal = 2, kConfigMode = 0;
constexpr uint16_t kPrinterBr = 4, kPrinterPosition = 3;

}  // namespace

PDP11A16_PrinterPort::PDP11A16_PrinterPort(ConfigInterface* config, const char* name)
    : ObjectClass(config, "device", "PrinterPort", name, Port_module_Records().FindType("PrinterPort"), false),
      AbstractDeviceClass("PDP11A16"), Output("stream", "ByteStream", "", this),
      BaseIO_Address("BaseIO_Address", "", this, 0177514, 0, 0177777, {}, kOctal, kConfigMode, false),
      BaseVectorsAddress("BaseVectorsAddress", "", this, 0200, 0, 0777, {}, kOctal, kConfigMode, false)
{
    // A failed object gets no registers and is not bound to the bus.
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
    // Status lies at the base address and data two bytes above it; the data register has no read
    // method.
    Registers<PDP11A16_PrinterPort>(c, {{0, &PDP11A16_PrinterPort::ReadStatus, &PDP11A16_PrinterPort::WriteStatus, kIe},
                                        {2, nullptr, &PDP11A16_PrinterPort::WriteData, 0377}});
    BindObject(this);
    ResetOnPowerAndReset(kLinkAlias);
}

PDP11A16_PrinterPort::~PDP11A16_PrinterPort() = default;

ObjectClass* CreatePDP11A16_PrinterPort(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_PrinterPort(parent, objectName);
}

void PDP11A16_PrinterPort::WriteStatus(uint16_t v)
{
    // The interrupt follows the change of IE: enabling it while READY already stands requests one
    // at once, and writing the same value again does nothing. OFFLINE and READY belong to the
    // device, so the write keeps them: status 0200 written with 0100 becomes 0300.
    const bool wasIE = ie_;
    ie_ = v & kIe;
    status_ = uint16_t((status_ & (kOffline | kReady)) | (ie_ ? kIe : 0));
    if (!wasIE && ie_ && (status_ & kReady))
        RequestInterrupt(Vector(), kPrinterBr, kPrinterPosition, 1);
    else if (wasIE && !ie_)
        CancelInterrupt(Vector());
}

void PDP11A16_PrinterPort::WriteData(uint16_t v)
{
    // A character written before READY is back is lost.
    if (!(status_ & kReady))
        return;
    status_ &= ~kReady;
    ShowRegister(StatusAddress(), status_);
    // The request belonged to the READY just used up, so it is withdrawn before the next one can
    // come.
    CancelInterrupt(Vector());
    Output.Write(v);
    if (bus_)
        bus_->PostDelayedCall(this, &RunOnReady, kReadyPolls);
}

void PDP11A16_PrinterPort::OnReady()
{
    // READY is tested under the lock, so that a write in between is never overtaken.
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // A Reset since the write has already set READY, so this late call must not request an
    // interrupt.
    if (status_ & kReady)
        return;
    status_ |= kReady;
    ShowRegister(StatusAddress(), status_);
    if (ie_)
        RequestInterrupt(Vector(), kPrinterBr, kPrinterPosition, 1);
}

void PDP11A16_PrinterPort::Reset()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // The connection is looked at here and not followed afterwards: with no peer the status
    // becomes 0100200, with one 0200.
    status_ = uint16_t(kReady | (Output.GetPeerCount() == 0 ? kOffline : 0));
    ShowRegister(StatusAddress(), status_);
    ie_ = false;
    ShowRegister(StatusAddress() + 2, 0);
}

void PDP11A16_PrinterPort::PrepareDevice()
{
    // Counts the peers again, as the output may have been connected since construction.
    Reset();
    PrintInfoRow(LngTranslate("Printer Port"));
}
