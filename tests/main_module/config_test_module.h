// "RunTest_module.zv": object types for configuration tests, registered as a loaded module.
//   TestBus   an emulating bus of the bus type "TestBus"
//   PlainBus  a bus that is not abstract (no AbstractBusInterface)
//   TestCPU   a processor on it whose slices run at once
//   StuckCPU  a processor whose slice ends only when its run is limited to 0
//   TalkingCPU  a TestCPU that prints a line as soon as it runs
//   Witness   an object without sockets that notes, when released, whether a TestBus still ran
//   Windowed  an object with a work field of its own (a tab or a separate window); counts colour changes
//   Worker    a tool with a thread of its own (ThreadOwnerInterface) that runs until stopped
#pragma once

#include <string>
#include <vector>

// Also registers "NoObjects_module.zv", a module without a creation entry.
void RegisterConfigTestModule();
// TestBus objects inside their emulation loop.
int RunningTestBuses();
// StuckCPU slices running, waiting for their run to be limited.
int StuckSlices();
// "<name>:running" (a TestBus or a Worker thread still ran) or "<name>:stopped" per released witness, in order; the list is emptied.
std::vector<std::string> TakeReleasedWitnesses();
// How often Windowed objects were told of a colour change since the last call.
int TakeColorChanges();
