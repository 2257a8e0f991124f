/*
 * Carries a window message to another process over a Unix socket and brings the result back. In
 * the receiving process a listener thread takes one connection at a time, queues the request,
 * calls wake and blocks until ServeRequests, run on the owner's thread, marks it done or the time
 * is up. The queue and the result fields are shared under State's mutex. The sending side
 * connects, writes one fixed-size record and reads one back, or scans the channel folder and tries
 * the sockets in turn. A small text record in the same folder names the running instance.
 */
#include "platform/os/instance_channel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kRequestMagic = 0x7A764D31;  // "zvM1"
constexpr int kReplyTimeoutMs = 1000;
// Shorter than the reply time, so that about 100 ms remain to write the reply before the sender
// gives up.
constexpr int kServeTimeoutMs = 900;  // the serving thread's share of the reply time
constexpr const char* kRecordName = "running-instance";

enum ReplyStatus : uint32_t { kNotHere = 0, kAnswered = 1 };

// Sent as raw memory, which works because both ends share one machine and its byte order. The four
// 32-bit fields fill 16 bytes, so the 64-bit ones follow without padding and the record is 32
// bytes long. A changed layout needs a new magic value, or mixed builds would misread each other.
struct WireRequest {
    uint32_t magic;
    uint32_t window;
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};

struct WireReply {
    uint32_t magic;
    uint32_t status;
    int64_t result;
};

// A folder that is ours alone: a real folder (not a link) of this user without access for others.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // The mask covers all group and other bits: mode 0700 gives 0 and passes, 0750 leaves 050 and
    // fails.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool MakePrivateFolder(const std::string& path)
{
    // An existing folder is no failure here, but it may belong to someone else or be open to
    // others, so the check below decides in both cases.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

bool FillAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // A path as long as the array is refused too, because the last byte must stay the zero that
    // memset left there.
    if (path.size() >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

bool PeerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    // The kernel supplies these credentials, so the peer cannot choose them.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, since poll takes a negative timeout as "wait forever". A deadline already
    // passed gives 0, which still lets poll report data that is ready.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads or writes all bytes before the deadline.
bool Transfer(int fd, void* data, size_t size, bool reading, std::chrono::steady_clock::time_point deadline)
{
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        pollfd p{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the process by default.
        ssize_t n =
            reading ? recv(fd, bytes + done, size - done, 0) : send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero from recv means the peer closed early, so a partly received record counts as
        // failure.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A connected socket of the same user at path, or -1.
int ConnectTo(const std::string& path)
{
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || !PeerIsSameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string InstanceChannelFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    // With a private "/run/user/1000" the result is "/run/user/1000/zv/"; otherwise user 1000 gets
    // "/tmp/zv-1000/". Instances find each other only if they arrive at the same folder.
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        folder = std::string(runtime) + "/zv";
    else
        folder = "/tmp/zv-" + std::to_string(getuid());
    return MakePrivateFolder(folder) ? folder + "/" : std::string();
}

// A request handed from the listener thread to the serving thread.
struct PendingRequest {
    InstanceRequest request;
    bool done = false;
    bool here = false;
    int64_t reply = 0;
};

// Held by shared_ptr, with a copy in the listener thread. The mutex guards the waiting queue and
// the results in its entries; the descriptors, path and wake are set before the thread starts and
// changed again after it has been joined. A listener of -1 means closed.
struct InstanceChannel::State {
    std::mutex mutex;
    std::condition_variable served;
    std::deque<std::shared_ptr<PendingRequest>> waiting;
    std::function<void()> wake;
    std::string path;
    int listener = -1;
    // Close writes to end 1 to rouse Listen, which polls end 0 together with the listener.
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    void Listen();
    void Answer(int fd);
};

void InstanceChannel::State::Listen()
{
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the listener, so a stop wins over connections that are still queued.
        if (p[1].revents)
            return;
        if (p[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (PeerIsSameUser(fd))
                    Answer(fd);
                close(fd);
            }
        }
    }
}

void InstanceChannel::State::Answer(int fd)
{
    auto start = std::chrono::steady_clock::now();
    WireRequest in{};
    if (!Transfer(fd, &in, sizeof(in), true, start + std::chrono::milliseconds(kReplyTimeoutMs)) ||
        in.magic != kRequestMagic)
        return;
    // Shared with the queue, because ServeRequests may still hold the entry after this function
    // has timed out and returned.
    auto pending = std::make_shared<PendingRequest>();
    pending->request = InstanceRequest{in.window, in.message, in.wParam, in.lParam};
    bool answered;
    {
        std::unique_lock<std::mutex> lock(mutex);
        waiting.push_back(pending);
        // wake runs without the lock, so it may itself call ServeRequests without a deadlock. If
        // the request is served before the wait begins, the predicate sees done and the missed
        // notification does no harm.
        lock.unlock();
        if (wake)
            wake();
        lock.lock();
        answered =
            served.wait_until(lock, start + std::chrono::milliseconds(kServeTimeoutMs), [&] { return pending->done; });
        // Takes back a request nobody has started, so that it is not carried out after its sender
        // was told there is no answer. One already in the handler runs on, and its result is
        // dropped.
        if (!answered)
            std::erase(waiting, pending);
    }
    if (!answered)
        return;  // closing without a reply: the sender counts it as none
    WireReply out{kRequestMagic, pending->here ? kAnswered : kNotHere, pending->reply};
    Transfer(fd, &out, sizeof(out), false, start + std::chrono::milliseconds(kReplyTimeoutMs));
}

InstanceChannel::InstanceChannel() : state_(std::make_shared<State>()) {}

InstanceChannel::~InstanceChannel()
{
    Close();
}

bool InstanceChannel::Open(std::function<void()> wake)
{
    // On an open channel the new wake is ignored and the first one stays in use.
    if (IsOpen())
        return true;
    std::string folder = InstanceChannelFolder();
    if (folder.empty())
        return false;
    // Counts across all channels of the process, so process 77 uses "77-1.sock", then "77-2.sock",
    // even after a Close.
    static std::atomic<int> opened{0};
    std::string path = folder + std::to_string(getpid()) + "-" + std::to_string(++opened) + ".sock";
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket left by an earlier process of the same number is no one's any more.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0 ||
        pipe2(state_->stopPipe, O_CLOEXEC) != 0) {
        close(fd);
        return false;
    }
    state_->listener = fd;
    state_->path = path;
    state_->wake = std::move(wake);
    // Started last, since Listen reads the listener, the pipe and wake without the lock.
    state_->thread = std::thread([state = state_] { state->Listen(); });
    return true;
}

void InstanceChannel::Close()
{
    State& s = *state_;
    if (s.listener < 0)
        return;
    char stop = 1;
    (void)!write(s.stopPipe[1], &stop, 1);
    // Joined before the descriptors are closed, because the thread polls them and a closed number
    // could be reused. If a request is in progress, this waits until it is served or times out.
    // Calling Close from wake would make the thread join itself.
    s.thread.join();
    unlink(s.path.c_str());
    close(s.listener);
    close(s.stopPipe[0]);
    close(s.stopPipe[1]);
    s.listener = -1;
    s.stopPipe[0] = s.stopPipe[1] = -1;
    s.path.clear();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waiting.clear();
}

bool InstanceChannel::IsOpen() const
{
    return state_->listener >= 0;
}

std::string InstanceChannel::GetSocketPath() const
{
    return state_->path;
}

void InstanceChannel::ServeRequests(const Handler& handler)
{
    State& s = *state_;
    for (;;) {
        std::shared_ptr<PendingRequest> pending;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.waiting.empty())
                return;
            pending = s.waiting.front();
            s.waiting.pop_front();
        }
        int64_t reply = 0;
        // Called without the lock, so the listener can go on queueing and a slow handler does not
        // block it. Setting done afterwards under the lock publishes the reply together with the
        // flag.
        bool here = handler(pending->request, &reply);
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            pending->here = here;
            pending->reply = reply;
            pending->done = true;
        }
        s.served.notify_all();
    }
}

std::optional<int64_t> SendInstanceRequest(const std::string& socketPath, const InstanceRequest& request)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    int fd = ConnectTo(socketPath);
    if (fd < 0)
        return std::nullopt;
    WireRequest out{kRequestMagic, request.window, request.message, 0, request.wParam, request.lParam};
    WireReply in{};
    // Both transfers share one deadline, so a slow write leaves less time for the reply.
    bool ok = Transfer(fd, &out, sizeof(out), false, deadline) && Transfer(fd, &in, sizeof(in), true, deadline);
    close(fd);
    if (!ok || in.magic != kRequestMagic || in.status != kAnswered)
        return std::nullopt;
    return in.result;
}

std::optional<int64_t> SendToInstanceWindow(const InstanceRequest& request, const std::string& ownSocketPath)
{
    std::string folder = InstanceChannelFolder();
    if (folder.empty())
        return std::nullopt;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    // Sockets of this process are never asked: its windows are its own to reach.
    const std::string ownPrefix = std::to_string(getpid()) + "-";
    std::vector<std::string> sockets;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 5 && name.ends_with(".sock") && !name.starts_with(ownPrefix) &&
            folder + name != ownSocketPath)
            sockets.push_back(folder + name);
    }
    closedir(dir);
    // Asked one after another, so an instance that accepts but does not answer can cost about a
    // second before the next is tried. A leftover socket file fails at connect and is passed over.
    for (const std::string& path : sockets)
        if (auto reply = SendInstanceRequest(path, request))
            return reply;
    return std::nullopt;
}

bool WaitForInstanceEnd(const std::string& socketPath, uint32_t timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = ConnectTo(socketPath);
        // Any failure to connect counts as gone. The probe sends nothing, so the listener at the
        // other end sees an early close and drops it.
        if (fd < 0)
            return true;
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<RunningInstance> ReadRunningInstance()
{
    std::string folder = InstanceChannelFolder();
    if (folder.empty())
        return std::nullopt;
    FILE* f = std::fopen((folder + kRecordName).c_str(), "rb");
    if (!f)
        return std::nullopt;
    char line[512] = {};
    size_t n = std::fread(line, 1, sizeof(line) - 1, f);
    std::fclose(f);
    line[n] = 0;
    RunningInstance instance;
    char* end = nullptr;
    instance.mainWindow = static_cast<uint32_t>(std::strtoul(line, &end, 16));
    // The number must be followed by a space: "1A2B /tmp/zv-1000/77-1.sock" gives window 0x1A2B
    // and the rest as the path, while an empty file or a lone number gives none.
    if (end == line || *end != ' ')
        return std::nullopt;
    instance.socketPath = end + 1;
    while (!instance.socketPath.empty() && (instance.socketPath.back() == '\n'))
        instance.socketPath.pop_back();
    return instance;
}

bool WriteRunningInstance(const RunningInstance& instance)
{
    std::string folder = InstanceChannelFolder();
    if (folder.empty())
        return false;
    std::string file = folder + kRecordName;
    // The process number keeps two instances writing at once from sharing a temporary file.
    std::string temporary = file + "." + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fprintf(f, "%X %s\n", instance.mainWindow, instance.socketPath.c_str()) > 0;
    // Closes the file even after a failed print, and counts a failed close, since buffered text
    // may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    // The rename replaces the record in one step, so a reader finds the old or the new one, not a
    // half-written line.
    if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
