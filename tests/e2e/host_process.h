// Runs the real program headless in a start folder of its own, with a runtime folder of its own
// (so its instance channel meets only the instances of the same test), and reads back what it
// printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/text_count.h"

namespace host_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A temporary start folder and runtime folder, removed at the end.
class HostFolder {
public:
    HostFolder()
    {
        std::string templ = (fs::temp_directory_path() / "zv_host_XXXXXX").string();
        if (!mkdtemp(templ.data()))
            ADD_FAILURE() << "no temporary folder";
        root_ = templ;
        fs::create_directory(Start());
        fs::create_directory(Runtime());
        chmod(Runtime().c_str(), 0700);
    }
    ~HostFolder() { fs::remove_all(root_); }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    fs::path Start() const { return root_ / "start"; }
    fs::path Runtime() const { return root_ / "runtime"; }
    fs::path Root() const { return root_; }
    std::string Read(const std::string& name) const { return ReadFile(Start() / name); }
    void Write(const std::string& name, const std::string& content) const { WriteFile(Start() / name, content); }

private:
    fs::path root_;
};

// One run of the program; its standard output and error go to a file beside the start folder.
class HostProcess {
public:
    // headless: without the display of the test's environment. program: the program file to run
    // (another name for the same program gives it its own settings file and shared block).
    HostProcess(const HostFolder& folder, const std::string& name, bool headless = true,
                const std::string& program = ZV_TEST_BINARY_DIR "/zv")
        : output_(folder.Root() / (name + ".out"))
    {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(folder.Start().c_str()) != 0)
                _exit(126);
            setenv("XDG_RUNTIME_DIR", folder.Runtime().c_str(), 1);
            if (headless) {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
            }
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~HostProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    std::string Output() const { return ReadFile(output_); }

    // Waits until the output holds the text; false after timeoutMs.
    bool WaitForOutput(const std::string& text, int timeoutMs = 20000) const
    {
        return WaitForOutputTimes(text, 1, timeoutMs);
    }

    // Waits until the output holds the text the given number of times; false after timeoutMs.
    bool WaitForOutputTimes(const std::string& text, int times, int timeoutMs = 20000) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Count(Output(), text) < static_cast<size_t>(times)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void Signal(int signal) const { kill(pid_, signal); }
    pid_t GetPid() const { return pid_; }

    // True while the program has not ended.
    bool Running()
    {
        if (exited_)
            return false;
        if (waitpid(pid_, &status_, WNOHANG) == 0)
            return true;
        exited_ = true;
        return false;
    }

    // The exit code, or -1 when the program did not end by itself within timeoutMs (it is killed).
    int WaitForExit(int timeoutMs = 20000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exited_ && waitpid(pid_, &status_, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                exited_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        exited_ = true;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// A file of the built demo (its configuration, settings, ROM and disk).
inline std::string DemoFile(const std::string& name)
{
    return ReadFile(fs::path(ZV_DEMO_DIR) / name);
}

// The demo's ROM and disk image into the start folder.
inline void WriteDemoImages(const HostFolder& folder)
{
    for (const char* name : {"demo.rom", "demo-hd.dsk"})
        folder.Write(name, DemoFile(name));
}

// The demo configuration with more lines in its [Config.ini] section (of two sections of one name only the
// first is read).
inline std::string DemoConfig(const std::string& configLines)
{
    std::string cfg = DemoFile("demo.cfg");
    const std::string section = "[Config.ini]\n";
    const size_t at = cfg.find(section);
    EXPECT_NE(at, std::string::npos) << "the demo configuration has no " << section;
    return at == std::string::npos ? cfg : cfg.insert(at + section.size(), configLines);
}

// The demo machine as "machine.cfg" with its ROM and disk, its console written to "machine.log".
inline void WriteMachine(const HostFolder& folder)
{
    folder.Write("machine.cfg", DemoConfig("InitialStateOf[Log]=1\r\n"));
    WriteDemoImages(folder);
}

// The position of text in haystack at or after from; npos when absent.
inline size_t Find(const std::string& haystack, const std::string& text, size_t from = 0)
{
    return from == std::string::npos ? std::string::npos : haystack.find(text, from);
}

// The program's output with its first start message taken out, so that the machine's text before and
// after it reads as one.
inline std::string WithoutStartMessage(std::string output)
{
    const std::string started = "\nEmulation Started..\n\n";
    if (size_t at = output.find(started); at != std::string::npos)
        output.erase(at, started.size());
    return output;
}

}  // namespace host_test
