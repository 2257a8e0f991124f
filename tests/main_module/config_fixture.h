// Configurations under test: a start folder of each test's own (settings files and console logs
// resolve into it; the test's configuration files go into a folder inside it), the headless window
// layer, and what a configuration prints, captured from its "Log" output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "modules/builtin_modules/builtin_modules.h"
#include "modules/main_module/config_class.h"
#include "modules/main_module/main_module.h"
#include "platform/os/profile.h"
#include "platform/win/layer.h"
#include "sorvex/WFObject.h"
#include "sorvex/ini_filer.h"

// Collects the texts a configuration sends out of its "Log" socket.
class PrintCapture : public SocketOwnerClass {
public:
    PrintCapture()
        : ObjectClass(nullptr, "tool", "PrintCapture", "", nullptr, false),
          input_("stream", "TextStream", "", this, MakeCallback<&PrintCapture::Receive>(this))
    {
    }
    void Attach(ConfigClass& config)
    {
        for (SocketClass* socket : config.GetOwnSockets())
            if (std::string(socket->GetAlias()) == "Log")
                socket->ConnectTo(&input_);
    }
    // The emulation thread prints too.
    std::string Text() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return text_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        text_.clear();
    }

private:
    void Receive(SocketData data, SocketClass*)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        text_ += SocketText(data);
    }

    Input_SocketClass input_;
    mutable std::mutex mutex_;
    std::string text_;
};

class ConfigTest : public ::testing::Test {
protected:
    // What every test of the process shares: the headless window layer, the built-in modules and a
    // shared keyboard block of this test process alone.
    static void StartProcess()
    {
        static const bool started = [] {
            platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
            static std::string program = "zvtest" + std::to_string(getpid());
            GetHostInfo()->programName = program.c_str();
            InitBuiltInModules();
            return true;
        }();
        (void)started;
    }

    // This test's own start folder: the class settings files and console logs resolve into it.
    const std::string& StartFolder() const { return startFolder_; }

    // The host's main window and work area, as the program makes them.
    static void MakeHostWindows()
    {
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &DefWindowProcA;
            wc.lpszClassName = "ConfigTestMain";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        HostInfo* host = GetHostInfo();
        host->mainWindow =
            CreateWindowExA(0, "ConfigTestMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 800,
                            600, nullptr, nullptr, nullptr, nullptr);
        WorkFieldParams params;
        InitWorkFieldParams(&params);
        params.x = 0;
        params.y = 0;
        params.width = 780;
        params.height = 560;
        params.parent = host->mainWindow;
        params.child = 1;
        params.docked = 1;
        host->workArea = new WFObject(params, nullptr);
    }

    void SetUp() override
    {
        StartProcess();
        std::string templ = (std::filesystem::temp_directory_path() / "zv_config_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        startFolder_ = templ + "/";
        previousStartFolder_ = IniFolder();
        UseStartFolder(startFolder_);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = startFolder_ + test + "/";
        std::filesystem::create_directories(folder_);
        MakeHostWindows();
    }
    void TearDown() override
    {
        HostInfo* host = GetHostInfo();
        DestroyWindow(host->mainWindow);
        host->mainWindow = nullptr;
        host->workArea = nullptr;
        host->quit = false;
        // The tests of other fixtures go on in the folder that was there before.
        UseStartFolder(previousStartFolder_);
        std::error_code ignored;
        std::filesystem::remove_all(startFolder_, ignored);
    }
    static void UseStartFolder(const std::string& folder)
    {
        InitIniFolder(folder.c_str());
        static std::string current;
        current = folder;
        GetHostInfo()->startFolder = current.c_str();
    }

    // A file in this test's folder; the full path.
    std::string Write(const std::string& name, const std::string& content)
    {
        std::ofstream(folder_ + name, std::ios::binary) << content;
        return folder_ + name;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string Value(const std::string& file, const char* section, const char* key)
    {
        char buffer[256];
        platform::GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, file.c_str());
        return buffer;
    }

    // A top-level configuration whose prints are captured from its first word on.
    std::unique_ptr<ConfigClass> MakeTopLevel()
    {
        auto config = std::make_unique<ConfigClass>(nullptr, "", nullptr);
        capture_.Attach(*config);
        return config;
    }

    std::string startFolder_;
    std::string previousStartFolder_;
    std::string folder_;
    PrintCapture capture_;
};
