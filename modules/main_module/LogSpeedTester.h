// "LogSpeedTester": while "Test" is on, a worker thread writes numbered lines to the TextStream
// output as fast as its consumers take them; about once a second the amount of the last interval
// is shown in part 1 of the configuration window's status bar.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

// The status-bar text for the bytes of one interval.
std::string LogSpeedText(uint32_t bytes);

class LogSpeedTester : public ToolClass, public TicksUserClass, public ThreadOwnerInterface {
public:
    LogSpeedTester(ConfigInterface* config, const char* objectName);
    ~LogSpeedTester() override;

    // TicksUserInterface
    void OnTick() override;
    // ThreadOwnerInterface: ends and joins the worker.
    void StopThreads() override;

    bool IsWriting() const { return worker_.joinable() && !stopRequest_; }
    // The text of the last report ("" before the first).
    const std::string& LastReport() const { return lastReport_; }

    Output_SocketClass Output;
    StateVarType Test;

private:
    void CheckLinks();
    void OnTestChanged(const char* name, int value);
    void StartWorker();
    void WriterThread();

    std::thread worker_;
    std::atomic<bool> stopRequest_{false};
    std::atomic<uint32_t> bytesWritten_{0};
    uint32_t lineNumber_ = 0;  // the worker's; kept across runs
    uint32_t reportedBytes_ = 0;
    uint32_t reportTime_ = 0;
    std::string lastReport_;
};

ObjectClass* CreateLogSpeedTester(ConfigInterface* parent, const char* objectName);
