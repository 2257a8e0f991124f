// The headless backend: windows paint into their buffers and nothing is shown.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {

class HeadlessBackend : public Backend {
public:
    BackendKind kind() const override { return BackendKind::Headless; }

    void wait(int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (timeoutMs < 0)
            cv_.wait(lock, [this] { return woken_; });
        else
            cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
        woken_ = false;
    }

    void wake() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }

    int messageBox(HWND, const std::string& text, const std::string& caption, UINT type) override
    {
        std::fprintf(stderr, "[%s] %s\n", Cp1251ToUtf8(caption).c_str(), Cp1251ToUtf8(text).c_str());
        switch (type & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
        }
    }

    bool openFileName(OPENFILENAMEA*) override { return false; }
    UINT trackPopupMenu(HMENU, int, int, HWND) override { return 0; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform::win::detail
