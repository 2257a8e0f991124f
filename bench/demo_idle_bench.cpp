// The demo machine waiting for a key: the program runs in a run folder seeded as `make run` seeds it, the
// 1801VM1 at its true speed sits in the monitor's prompt, and over 10 s the program's user and system time
// against the wall clock gives the share of one host core it costs. Headless the goal is under 1 %; with
// `--window` the program shows its window on a display of its own (xvfb-run), and the goal is under 2 %
// (the display server's own time is not counted).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kHeadlessLimitPercent = 1.0;
constexpr double kWindowLimitPercent = 2.0;
constexpr auto kMeasured = std::chrono::seconds(10);
constexpr const char* kGreeting = "zv monitor for the 1801VM1 - type ? for help";
// After the greeting: the prompt is written and the machine waits.
constexpr auto kSettle = std::chrono::seconds(2);
// With a display the console is not on standard output: from the window's appearance, the time the disk's
// boot takes to reach the prompt and more.
constexpr auto kWindowSettle = std::chrono::seconds(6);
constexpr const char* kWindowTitle = "^zv - demo.cfg$";
// Set in the run under the display server.
constexpr const char* kDisplayChild = "ZV_IDLE_BENCH_DISPLAY";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process's user and system time so far (all its threads), in seconds; negative when it is gone.
double CpuSeconds(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    // After the command's closing parenthesis: state is field 3, utime field 14, stime field 15.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool WaitForOutput(const fs::path& output, const std::string& text, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (ReadFile(output).find(text) == std::string::npos) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WaitForWindow(std::chrono::seconds timeout)
{
    const std::string command =
        "xdotool search --onlyvisible --name '" + std::string(kWindowTitle) + "' >/dev/null 2>&1";
    const auto deadline = Clock::now() + timeout;
    while (std::system(command.c_str()) != 0) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool window = argc > 1 && std::string(argv[1]) == "--window";
    if (window && !std::getenv(kDisplayChild)) {
        // Again, on a display of its own.
        setenv(kDisplayChild, "1", 1);
        // A server number of this process's own (xvfb-run -a alone starts every search at the same one); no
        // reset when its last client leaves, as the program's own short-lived clients would make it reset.
        const std::string run = "xvfb-run -n " + std::to_string(100 + getpid() % 30000) +
                                " -a -s '-noreset -screen 0 1024x768x24' '" + argv[0] + "' --window";
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    const double limitPercent = window ? kWindowLimitPercent : kHeadlessLimitPercent;
    std::string templ = (fs::temp_directory_path() / "zv_idle_bench_XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return 1;
    const fs::path folder = templ;
    const fs::path output = folder / "zv.out";
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);

    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(output.c_str(), "w", stdout))
            _exit(126);
        dup2(1, 2);
        setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (!window)
            unsetenv("DISPLAY");
        // The script seeds the run folder and then becomes the program.
        execl("/bin/sh", "sh", ZV_SOURCE_DIR "/tools/run-demo", ZV_BINARY_DIR "/zv", ZV_DEMO_DIR,
              (folder / "run").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double share = -1;
    if (window ? WaitForWindow(std::chrono::seconds(60)) : WaitForOutput(output, kGreeting, std::chrono::seconds(60))) {
        std::this_thread::sleep_for(window ? kWindowSettle : kSettle);
        const double cpu0 = CpuSeconds(pid);
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(kMeasured);
        const double cpu1 = CpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        if (cpu0 >= 0 && cpu1 >= 0)
            share = 100.0 * (cpu1 - cpu0) / wall;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool closed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (share < 0) {
        std::printf("demo_idle_bench: the demo did not reach its prompt%s:\n%s\n", window ? " (its window)" : "",
                    ReadFile(output).c_str());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    std::printf("demo_idle_bench: the idle demo at true speed%s uses %.2f %% of one host core over %lld s "
                "(limit: %.0f %%)%s\n",
                window ? " with its window" : ", headless,", share, static_cast<long long>(kMeasured.count()),
                limitPercent, closed ? "" : "; it did not close cleanly on SIGTERM");
    return share < limitPercent && closed ? 0 : 1;
}
