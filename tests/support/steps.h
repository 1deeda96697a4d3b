// Drives the program's windows from a test while the program's own loops run.
//
// A dialog, message box or file dialog runs a modal loop of the program's
// own before the call that opened it returns, so a test cannot click, wait,
// and click again from straight-line code. A Scenario is a list of steps; each
// waits until its condition holds, then acts. The steps are polled by fresh
// single-shot timers, and the next poll is armed before a step acts, so a step
// that opens a modal loop (clicking Open, say) is followed by the next step
// inside that loop.
//
//   Scenario s;
//   s.then("choose Open", [&] { clickMenu(...); })
//    .waitFor("file dialog", [] { return findTopLevel<QFileDialog>(); },
//             [] { answer it; });
//   s.start();
//   int status = RunTheProgram();   // returns once a step ends the program
//   QVERIFY2(s.finished(), qPrintable(s.failure()));
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace steps {

// How often a waiting step looks at its condition, and how long it may wait.
constexpr int kPollMs = 5;
constexpr int kDefaultTimeoutMs = 10000;

class Scenario {
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    // A step that acts as soon as every earlier step has acted.
    Scenario &then(QString what, Action act)
    {
        return waitFor(std::move(what), [] { return true; }, std::move(act));
    }

    // A step that waits for ready() to hold, then acts.
    Scenario &waitFor(QString what, Condition ready, Action act = [] {}, int timeoutMs = kDefaultTimeoutMs)
    {
        state_->steps.push_back({std::move(what), std::move(ready), std::move(act), timeoutMs});
        return *this;
    }

    // Called once when a step times out, to unwind the program's loops (for
    // example by posting WM_QUIT); later steps are dropped.
    Scenario &onTimeout(Action unwind)
    {
        state_->unwind = std::move(unwind);
        return *this;
    }

    // Arms the first poll; the steps run from whatever loop runs next.
    void start()
    {
        state_->clock.start();
        Arm(state_);
    }

    bool finished() const { return state_->next == state_->steps.size() && state_->failure.isEmpty(); }
    QString failure() const { return state_->failure; }

private:
    struct Step {
        QString what;
        Condition ready;
        Action act;
        int timeoutMs;
    };
    struct State {
        std::vector<Step> steps;
        size_t next = 0;
        QElapsedTimer clock;   // time spent waiting for the current step
        QString failure;
        Action unwind;
    };

    static void Arm(const std::shared_ptr<State> &state)
    {
        QTimer::singleShot(kPollMs, [state] { Poll(state); });
    }

    static void Poll(const std::shared_ptr<State> &state)
    {
        if (state->next >= state->steps.size() || !state->failure.isEmpty())
            return;
        Step &step = state->steps[state->next];
        if (!step.ready()) {
            if (state->clock.elapsed() > step.timeoutMs) {
                state->failure = QStringLiteral("timed out waiting for: %1").arg(step.what);
                if (state->unwind)
                    state->unwind();
                return;
            }
            Arm(state);
            return;
        }
        ++state->next;
        state->clock.restart();
        Arm(state);          // before acting: the act may open a modal loop
        step.act();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The visible top-level window of type T (the newest when there are several).
template <class T> T *findTopLevel()
{
    T *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found = t;
    return found;
}

// The visible top-level windows, in creation order.
inline QList<QWidget *> visibleTopLevels()
{
    QList<QWidget *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.append(w);
    return shown;
}

}  // namespace steps
