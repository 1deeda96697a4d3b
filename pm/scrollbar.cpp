// The scroll-bar control. Its owner moves the slider: the bar reports what
// the user asks for (line, page, thumb) to the owner as WM_VSCROLL or
// WM_HSCROLL and changes its position only when the owner sets it, except
// that the thumb follows the mouse while it is dragged.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "internal.h"

namespace pm {

namespace {

// One notch of a mouse wheel, in Qt's angle units (eighths of a degree).
constexpr int kWheelNotch = 120;

ScrollBarData *DataOf(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->kind == WindowKind::ScrollBar ? w->scrollBar.get() : nullptr;
}

// Sends one report to the bar's owner: mp1 the bar's id, mp2 the slider value and the command.
void Report(HWND hwnd, SHORT value, USHORT command)
{
    Window *w = FindWindow(hwnd);
    if (!w)
        return;
    WinSendMsg(w->owner, w->scrollBar->vertical ? WM_VSCROLL : WM_HSCROLL, MPFROMSHORT(w->id),
               MPFROM2SHORT(value, command));
}

class ScrollBarWidget : public QScrollBar {
public:
    ScrollBarWidget(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
    {
        setTracking(false);
        setFocusPolicy(Qt::NoFocus);   // the frame's bars never take the focus from the client
        // No menu of Qt's own: it would run a Qt exec() and move the slider
        // behind the owner's back.
        setContextMenuPolicy(Qt::PreventContextMenu);
        setRange(0, 0);
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { OnAction(action); });
        connect(this, &QAbstractSlider::sliderMoved, this, [this](int value) {
            QtHandlerScope scope;
            Report(Hwnd(), SHORT(value), SB_SLIDERTRACK);
        });
    }
    // Shows the position the owner set, within the range Qt can show.
    void Sync()
    {
        ScrollBarData *d = DataOf(Hwnd());
        if (!d || d->thumbHeld)
            return;
        // Qt collapses a range whose last value is below its first; show the first.
        int lo = d->first;
        int hi = std::max<int>(d->first, d->last);
        syncing_ = true;
        setRange(lo, hi);
        setValue(std::clamp<int>(d->pos, lo, hi));
        setSliderPosition(value());
        syncing_ = false;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QtHandlerScope scope;
        if (ScrollBarData *d = DataOf(Hwnd()))
            d->actionSincePress = false;
        QScrollBar::mousePressEvent(event);
        if (ScrollBarData *d = DataOf(Hwnd()))
            d->thumbHeld = isSliderDown();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QtHandlerScope scope;
        ScrollBarData *d = DataOf(Hwnd());
        bool wasHeld = d && d->thumbHeld;
        int releasedAt = sliderPosition();
        QScrollBar::mouseReleaseEvent(event);
        d = DataOf(Hwnd());
        if (!d)
            return;
        d->thumbHeld = false;
        if (wasHeld) {
            Report(Hwnd(), SHORT(releasedAt), SB_SLIDERPOSITION);
            Report(Hwnd(), SHORT(releasedAt), SB_ENDSCROLL);
        } else if (d->actionSincePress) {
            Report(Hwnd(), d->pos, SB_ENDSCROLL);
        }
        if (DataOf(Hwnd())) {
            DataOf(Hwnd())->actionSincePress = false;
            Sync();   // the thumb shows the owner's position, not where it was let go
        }
    }
    // A wheel notch is three lines, as Qt's desktop setting says, then the end of the scroll.
    void wheelEvent(QWheelEvent *event) override
    {
        QtHandlerScope scope;
        ScrollBarData *d = DataOf(Hwnd());
        if (!d || !isEnabled()) {
            event->ignore();
            return;
        }
        QPoint delta = event->angleDelta();
        wheelRemainder_ += delta.y() != 0 ? delta.y() : delta.x();
        int notches = wheelRemainder_ / kWheelNotch;
        wheelRemainder_ -= notches * kWheelNotch;
        if (notches == 0) {
            event->accept();
            return;
        }
        USHORT command = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
        int lines = std::abs(notches) * QApplication::wheelScrollLines();
        for (int i = 0; i < lines && DataOf(Hwnd()); ++i)
            Report(Hwnd(), DataOf(Hwnd())->pos, command);
        if (DataOf(Hwnd()))
            Report(Hwnd(), DataOf(Hwnd())->pos, SB_ENDSCROLL);
        event->accept();
    }

private:
    void OnAction(int action)
    {
        if (syncing_)
            return;
        QtHandlerScope scope;
        ScrollBarData *d = DataOf(Hwnd());
        if (!d)
            return;
        USHORT command = 0;
        switch (action) {
        case SliderSingleStepSub:
            command = SB_LINEUP;
            break;
        case SliderSingleStepAdd:
            command = SB_LINEDOWN;
            break;
        case SliderPageStepSub:
            command = SB_PAGEUP;
            break;
        case SliderPageStepAdd:
            command = SB_PAGEDOWN;
            break;
        default:
            break;
        }
        // Qt has already moved the slider for the action: put it back, since
        // only the owner moves it (the thumb being dragged follows the mouse).
        if (!isSliderDown())
            setSliderPosition(std::clamp<int>(d->pos, minimum(), maximum()));
        if (command) {
            d->actionSincePress = true;
            Report(Hwnd(), d->pos, command);
        }
    }

    HWND Hwnd() const { return HwndFromWidget(this); }

    bool syncing_ = false;
    int wheelRemainder_ = 0;
};

void SyncWidget(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    if (w && w->widget)
        static_cast<ScrollBarWidget *>(w->widget.data())->Sync();
}

}  // namespace

QWidget *CreateScrollBarWidget(QWidget *parent, bool vertical)
{
    return new ScrollBarWidget(vertical ? Qt::Vertical : Qt::Horizontal, parent);
}

MRESULT ScrollBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    ScrollBarData *d = DataOf(hwnd);
    if (!d)
        return 0;
    switch (msg) {
    case SBM_SETSCROLLBAR: {
        // The range is kept as given, even when its last value lies below its first.
        d->first = SHORT(SHORT1FROMMP(mp2));
        d->last = SHORT(SHORT2FROMMP(mp2));
        SHORT lo = std::min(d->first, d->last), hi = std::max(d->first, d->last);
        d->pos = std::clamp(SHORT(SHORT1FROMMP(mp1)), lo, hi);
        SyncWidget(hwnd);
        return TRUE;
    }
    case SBM_SETPOS: {
        SHORT lo = std::min(d->first, d->last), hi = std::max(d->first, d->last);
        d->pos = std::clamp(SHORT(SHORT1FROMMP(mp1)), lo, hi);
        SyncWidget(hwnd);
        return TRUE;
    }
    case SBM_QUERYPOS:
        return MRFROMSHORT(d->pos);
    case SBM_QUERYRANGE:
        return MRFROM2SHORT(d->first, d->last);
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1);
        USHORT vkey = SHORT2FROMMP(mp2);
        if (!(flags & KC_VIRTUALKEY))
            return FALSE;
        USHORT command = 0;
        if (d->vertical) {
            if (vkey == VK_UP)
                command = SB_LINEUP;
            else if (vkey == VK_DOWN)
                command = SB_LINEDOWN;
        } else {
            if (vkey == VK_LEFT)
                command = SB_LINELEFT;
            else if (vkey == VK_RIGHT)
                command = SB_LINERIGHT;
        }
        if (vkey == VK_PAGEUP)
            command = SB_PAGEUP;
        else if (vkey == VK_PAGEDOWN)
            command = SB_PAGEDOWN;
        if (!command)
            return FALSE;
        // A key's release ends the scroll it started.
        Report(hwnd, d->pos, (flags & KC_KEYUP) ? USHORT(SB_ENDSCROLL) : command);
        return TRUE;
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
