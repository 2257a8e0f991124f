// The headless backend: windows paint into their buffers and nothing is shown.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {

// Answers dialogs and menus from callbacks a program installs, and lets a thread sleep until it is
// woken. SetHeadlessAnswers replaces the shared set, and each dialog or menu call works on its own
// copy of it. Without a callback a message box picks a fixed button, while the file dialog and the
// menu report that nothing was chosen.
std::mutex gAnswersMutex;
HeadlessAnswers gAnswers;

// Returns a copy so that the callbacks run with the mutex released; a callback may itself call
// SetHeadlessAnswers without deadlock.
HeadlessAnswers Answers()
{
    std::lock_guard<std::mutex> lock(gAnswersMutex);
    return gAnswers;
}

class HeadlessBackend : public Backend {
public:
    BackendKind kind() const override { return BackendKind::Headless; }

    // woken_ latches a wake that comes before the wait, which then returns at once. Several wakes
    // before one wait count as one, and a negative timeout waits without limit.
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
        if (HeadlessAnswers a = Answers(); a.messageBox)
            return a.messageBox(text, caption, type);
        std::fprintf(stderr, "[%s] %s\n", Cp1251ToUtf8(caption).c_str(), Cp1251ToUtf8(text).c_str());
        // The mask drops icon and default-button flags: MB_YESNO | MB_ICONQUESTION is 0x24, masked
        // to 4, so the answer is IDYES.
        switch (type & MB_TYPEMASK) {
            case MB_YESNO:
            case MB_YESNOCANCEL: return IDYES;
            case MB_ABORTRETRYIGNORE: return IDABORT;
            case MB_RETRYCANCEL: return IDRETRY;
            default: return IDOK;
        }
    }

    bool openFileName(OPENFILENAMEA* ofn) override
    {
        HeadlessAnswers a = Answers();
        std::string path = a.openFile ? a.openFile(*ofn) : std::string();
        return !path.empty() && StoreChosenFile(ofn, path);
    }

    UINT trackPopupMenu(HMENU menu, int, int, HWND) override
    {
        HeadlessAnswers a = Answers();
        return a.popupMenu ? a.popupMenu(menu) : 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace

void SetHeadlessAnswers(HeadlessAnswers answers)
{
    std::lock_guard<std::mutex> lock(gAnswersMutex);
    gAnswers = std::move(answers);
}

std::unique_ptr<Backend> MakeHeadlessBackend()
{
    return std::make_unique<HeadlessBackend>();
}

}  // namespace platform::win::detail
