// Loading a large configuration: the demo machine with comment lines to 1.5 MB, in the [objects]
// section and in the sections its objects write their defaults into. The program runs headless in
// a folder of its own and prints the seconds of its load ("[s.ss] Config loaded"); the goal on the
// release build is under 1 s.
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

namespace {

constexpr size_t kConfigBytes = 1536 * 1024;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The demo configuration with comment lines after [objects] and before [TT.ini] until it has
// the wanted size.
std::string LargeConfiguration()
{
    std::string demo = ReadFile(ZV_DEMO_DIR "/demo.cfg");
    std::string padding;
    for (int i = 0; padding.size() + demo.size() < kConfigBytes; ++i)
        padding += "; comment line " + std::to_string(i) + " of a large configuration\r\n";
    const size_t half = padding.find('\n', padding.size() / 2) + 1;
    std::string cfg = demo;
    cfg.insert(cfg.find("[objects]") + 10, padding.substr(0, half));
    cfg.insert(cfg.find("[TT.ini]") + 9, padding.substr(half));
    return cfg;
}

}  // namespace

int main()
{
    std::string templ = (fs::temp_directory_path() / "zv_load_bench_XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return 1;
    const fs::path folder = templ;
    const std::string cfg = LargeConfiguration();
    std::ofstream(folder / "large.cfg", std::ios::binary) << cfg;
    for (const char* image : {"demo.rom", "demo-hd.dsk"})
        fs::copy_file(fs::path(ZV_DEMO_DIR) / image, folder / image);
    std::ofstream(folder / "zv.ini", std::ios::binary) << "[Main]\r\nConfigFile=large.cfg\r\n";
    const fs::path output = folder / "zv.out";

    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(output.c_str(), "w", stdout) || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(1, 2);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(ZV_BINARY_DIR "/zv", "zv", static_cast<char*>(nullptr));
        _exit(127);
    }
    double seconds = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = ReadFile(output);
        size_t at = out.find("] Config loaded");
        if (at != std::string::npos) {
            seconds = std::atof(out.c_str() + out.rfind('[', at) + 1);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(folder);
    if (seconds < 0) {
        std::printf("config_load_bench: the configuration did not load\n");
        return 1;
    }
    std::printf("config_load_bench: %.2f MB configuration loaded in %.2f s (goal: under 1 s on the release build)\n",
                cfg.size() / 1048576.0, seconds);
    return 0;
}
