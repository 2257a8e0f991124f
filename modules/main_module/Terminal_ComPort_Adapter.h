// "Terminal_ComPort_Adapter": a ByteStream pair joined to a serial port of the host. A reader
// thread passes what arrives to the output, a writer thread sends the input's bytes one at a time
// (so a BREAK or a purge cuts in between), a short-lived thread ends a BREAK on time; BREAKs and
// modem lines travel both ways as line commands and states.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/serial_port.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"

class WorkfieldOwnerStatusBarClass;

class Terminal_ComPort_Adapter : public ToolClass, public TicksUserClass, public ThreadOwnerInterface {
public:
    static constexpr size_t kQueueLimit = 0x20000;
    static constexpr int kBreakCapUs = 500000;

    Terminal_ComPort_Adapter(ConfigInterface* config, const char* objectName);
    ~Terminal_ComPort_Adapter() override;

    // TicksUserInterface
    void OnTick() override;
    // ThreadOwnerInterface: the reader, the writer and the break-end thread end; the port stays.
    void StopThreads() override;

    // The last traffic text (also shown in part 1 of the configuration window's status bar).
    std::string GetStatusText();
    bool IsPortOpen() const { return port_ != nullptr; }
    // BREAK timing reads this clock (nanoseconds); none restores the steady clock.
    static void SetClockForTests(int64_t (*nowNs)());

    Input_SocketClass Input;
    Output_SocketClass Output;

    StringConstant PortName;
    IntegerConstant BaudRate;
    IntegerConstant fDtrControl;
    IntegerConstant fRtsControl;
    IntegerConstant Parity;
    IntegerConstant StopBits;
    IntegerConstant MinimalBreakTime_MKS;
    IntegerConstant ByteSize;
    IntegerConstant fParity;
    IntegerConstant fOutxCtsFlow;
    IntegerConstant fOutxDsrFlow;
    IntegerConstant fDsrSensitivity;
    IntegerConstant fTXContinueOnXoff;
    IntegerConstant fOutX;
    IntegerConstant fInX;
    IntegerConstant fErrorChar;
    IntegerConstant fNull;
    IntegerConstant fAbortOnError;
    IntegerConstant XonLim;
    IntegerConstant XoffLim;
    IntegerConstant XonChar;
    IntegerConstant XoffChar;
    IntegerConstant ErrorChar;

    StateVarType StopReading;
    StateVarType ShowPortUse;
    StateVarType In_CTS;
    StateVarType In_DSR;
    StateVarType In_DCD;
    StateVarType In_RNG;
    StateVarType In_BRK;
    StateVarType Out_RTS;
    StateVarType Out_DTR;
    StateVarType Out_BRK;

private:
    bool OpenPort();
    void ClosePort();
    void CheckLinks();

    void OnByteToPort(SocketData data, SocketClass* sender);
    void OnBreakOn(intptr_t value, SocketClass* sender);
    void OnBreakOff(intptr_t value, SocketClass* sender);
    void OnClearFIFO(intptr_t value, SocketClass* sender);
    void OnReportBaudRate(intptr_t value, SocketClass* sender);
    void OnShowPortUseChanged(const char* name, int value);
    void OnRtsChanged(const char* name, int value);
    void OnDtrChanged(const char* name, int value);
    void OnBrkChanged(const char* name, int value);
    void OnStopReadingChanged(const char* name, int value);

    void ReaderThread();
    void WriterThread();
    void OnByteFromPort(uint8_t byte);
    void OnBreakFromPort();
    // Holds the reader until the emulation can have seen the received BREAK.
    void TimeReceivedBreak();
    void EndBreakLater(int64_t targetUs);
    // These expect breakMutex_ held.
    void SetPortBreak();
    void ClearPortBreak();
    void StopBreakEnder();
    void ClearQueue();
    void WakeWriterIfQueued();
    // A port error is printed once until the port works again.
    void ReportPortError(bool* reported, const char* format, long error);
    void ReadModemLines();
    void ReportDrops();
    int64_t MicrosecondsSince(int64_t startNs) const;

    std::unique_ptr<platform::SerialPort> port_;
    std::string path_;
    std::thread reader_;
    std::thread writer_;
    std::thread breakEnder_;
    platform::WaitEvent stop_;
    platform::WaitEvent wake_;

    std::string queue_;
    SpinLock queueLock_;
    // A byte dropped at the queue's limit; the first drop of an open port is printed.
    bool dropped_ = false;
    bool dropsReported_ = false;

    // BREAK toward the port: changed under breakMutex_, read by the writer without it.
    std::mutex breakMutex_;
    std::atomic<bool> breakOn_{false};
    bool breakEndHandled_ = true;
    std::atomic<int64_t> breakStartNs_{0};
    std::atomic<bool> cancelBreakEnd_{false};

    std::atomic<bool> stopReading_{false};
    // BREAK from the port (reader thread).
    platform::ParmrkDecoder decoder_;
    bool readerNotInBreak_ = true;
    int64_t receivedBreakStartNs_ = 0;

    std::atomic<uint32_t> bytesWritten_{0};
    std::atomic<uint32_t> bytesRead_{0};
    uint32_t writtenAtDisplay_ = 0;
    uint32_t readAtDisplay_ = 0;
    uint32_t lastDisplayTime_ = 0;
    bool showPending_ = false;
    WorkfieldOwnerStatusBarClass* statusBar_ = nullptr;
    std::mutex statusMutex_;
    std::string statusText_;

    std::atomic<uint8_t> ctsSeen_{0}, dsrSeen_{0}, dcdSeen_{0}, ringSeen_{0}, breakSeen_{0}, breakHeld_{0};
};

ObjectClass* CreateTerminal_ComPort_Adapter(ConfigInterface* parent, const char* objectName);
