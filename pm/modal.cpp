// The one modal runner of dialogs, message boxes and the file dialog.
#include <QApplication>
#include <QWindow>

#include "internal.h"
#include "pmmodal.h"

namespace pm {

namespace {

// Disables a top-level window while a modal window runs, and gives back its
// state afterwards: a window of the layer through WinEnableWindow (its
// procedure hears WM_ENABLE), any other widget directly. One that was
// disabled already (by an outer modal window) stays so.
class Blocker {
public:
    explicit Blocker(QWidget *window) : window_(window)
    {
        wasEnabled_ = !window->testAttribute(Qt::WA_ForceDisabled);
        Enable(false);
    }
    ~Blocker()
    {
        if (window_ && wasEnabled_)
            Enable(true);
    }
    Blocker(const Blocker &) = delete;
    Blocker &operator=(const Blocker &) = delete;

private:
    void Enable(bool enable)
    {
        if (HWND hwnd = HwndFromWidget(window_))
            WinEnableWindow(hwnd, enable ? TRUE : FALSE);
        else
            window_->setEnabled(enable);
    }
    QPointer<QWidget> window_;
    bool wasEnabled_ = false;
};

// The modal windows running, innermost last.
std::vector<QPointer<QWidget>> &RunningModals()
{
    static std::vector<QPointer<QWidget>> running;
    return running;
}

// Makes a top-level window the active one with the keyboard focus. Without a
// window manager nothing else would: the X focus falls to the root window
// when the modal window goes.
void Activate(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

}  // namespace

bool RunModal(QWidget *window, QWidget *owner, ModalScope scope, const std::function<bool()> &done,
              const std::function<void()> &shown)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    QPointer<QWidget> previous = QApplication::activeWindow();
    std::vector<std::unique_ptr<Blocker>> blocked;
    if (ownerWindow)
        blocked.push_back(std::make_unique<Blocker>(ownerWindow));
    if (scope == ModalScope::Program)
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != window && top != ownerWindow && top->isVisible())
                blocked.push_back(std::make_unique<Blocker>(top));

    // Above its owner (or the window it took over from) under a window manager.
    QWidget *below = ownerWindow ? ownerWindow.data() : previous.data();
    window->winId();
    if (below && below != window && below->windowHandle())
        window->windowHandle()->setTransientParent(below->windowHandle());
    QPointer<QWidget> guard = window;
    RunningModals().push_back(guard);
    window->show();
    window->raise();
    window->activateWindow();
    if (shown)
        shown();
    bool finished = RunMessagesUntil(done);
    std::erase(RunningModals(), guard);
    std::erase(RunningModals(), nullptr);
    if (guard)
        guard->hide();
    blocked.clear();

    QWidget *back = ownerWindow ? ownerWindow.data() : previous.data();
    if ((!back || !back->isEnabled()) && !RunningModals().empty())
        back = RunningModals().back();
    Activate(back);
    return finished;
}

}  // namespace pm
