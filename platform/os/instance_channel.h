// Messages to the windows of another running instance of the program, and the record of the
// running instance's main window.
//
// Each instance listens on a Unix domain socket of its own, "<pid>-<n>.sock" in the channel folder:
// "$XDG_RUNTIME_DIR/zv", or "/tmp/zv-<uid>" without a runtime folder, created with mode 0700 and
// used only when it is a real folder of this user that no one else may enter. Both ends check
// that the peer runs as the same user (SO_PEERCRED). A socket that cannot be reached means its
// instance is gone; a request that gets no reply within about 1 s counts as unanswered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A window message for another instance: the window's 32-bit handle value and the message.
struct InstanceRequest {
    uint32_t window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

// The channel folder ending in '/', created when missing; empty when it is missing and cannot be
// made, or is not safe to use.
std::string InstanceChannelFolder();

class InstanceChannel {
public:
    // Answers one request on the serving thread: true with the reply when the window is here.
    using Handler = std::function<bool(const InstanceRequest& request, int64_t* reply)>;

    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Starts listening. wake runs on the listener thread whenever a request waits; the owner then
    // calls ServeRequests on the thread that owns its windows. False when no socket can be made.
    bool Open(std::function<void()> wake);
    // Stops listening and removes the socket, so the other instances see this one as gone.
    void Close();
    bool IsOpen() const;
    // The socket's path ("" while closed).
    std::string GetSocketPath() const;
    // Answers every waiting request with the handler.
    void ServeRequests(const Handler& handler);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Sends the request to the instance listening at socketPath and returns its reply; none when
// that instance is gone, does not have the window or does not answer in time.
std::optional<int64_t> SendInstanceRequest(const std::string& socketPath, const InstanceRequest& request);
// Sends the request to every other instance until one has the window; the sockets of this
// process and ownSocketPath are left out.
std::optional<int64_t> SendToInstanceWindow(const InstanceRequest& request, const std::string& ownSocketPath);
// Waits until nothing listens at socketPath any more, at most timeoutMs; true when it is gone.
bool WaitForInstanceEnd(const std::string& socketPath, uint32_t timeoutMs);

// The running instance's main window and the socket it listens on.
struct RunningInstance {
    uint32_t mainWindow = 0;
    std::string socketPath;
};
// The record in the channel folder; none when there is no record.
std::optional<RunningInstance> ReadRunningInstance();
// Replaces the record (written through a temporary file and rename).
bool WriteRunningInstance(const RunningInstance& instance);

}  // namespace platform
