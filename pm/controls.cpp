// The controls: static text, icon static and push button, and the making of
// every control, the scroll bar (whose behaviour is in scrollbar.cpp) included.
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "internal.h"

namespace pm {

namespace {

// An SS_ICON static: the icon at its own size, the AND mask's inverting pels included.
class IconWidget : public QWidget {
public:
    IconWidget(IconImages images, QWidget *parent) : QWidget(parent), images_(std::move(images))
    {
        // Clicks on the icon pass through to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, images_.image);
        // XOR with white inverts the pels already drawn there; XOR with a transparent pel, which
        // is all zeros, leaves them as they are.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.drawImage(0, 0, images_.invert);
    }

private:
    IconImages images_;
};

}  // namespace

// Splits the icon into two layers that IconWidget paints in turn. AND 0 gives an opaque pel whose
// colour the XOR bit picks, AND 1 with XOR 0 stays transparent, and AND 1 with XOR 1 goes to the
// invert layer.
IconImages RenderIcon(const Icon &icon)
{
    IconImages images{QImage(icon.width, icon.height, QImage::Format_ARGB32),
                      QImage(icon.width, icon.height, QImage::Format_ARGB32)};
    // A new QImage holds uninitialised pels, and the loop below writes only some of them.
    images.image.fill(Qt::transparent);
    images.invert.fill(Qt::transparent);
    // The masks may hold fewer rows or columns than the icon's stated size; pels they don't cover
    // stay transparent.
    for (int y = 0; y < icon.height && y < int(icon.andMask.size()) && y < int(icon.xorMask.size()); ++y) {
        for (int x = 0; x < icon.width && x < int(icon.andMask[y].size()) && x < int(icon.xorMask[y].size());
             ++x) {
            bool andBit = icon.andMask[y][x], xorBit = icon.xorMask[y][x];
            if (!andBit) {
                const RGB &c = icon.colours[xorBit ? 1 : 0];
                images.image.setPixel(x, y, qRgb(c.bRed, c.bGreen, c.bBlue));
            } else if (xorBit) {
                images.invert.setPixel(x, y, qRgb(255, 255, 255));
            }
        }
    }
    return images;
}

namespace {

QWidget *MakeTextStatic(const QString &text, ULONG style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Otherwise QLabel would guess the format, and a text such as "<b>" could be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    Qt::Alignment align = Qt::AlignTop;
    // Centring wins when both bits are set; left is the fallback.
    if (style & DT_CENTER)
        align |= Qt::AlignHCenter;
    else if (style & DT_RIGHT)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    label->setAlignment(align);
    return label;
}

// Shown at the icon's own size, its lower-left corner where the item's is.
QWidget *MakeIconStatic(USHORT iconId, bool hasIconRef, std::optional<QRect> &qtGeometry, QWidget *parent)
{
    std::optional<Icon> icon;
    if (hasIconRef) {
        std::span<const BYTE> bytes = FindModuleResource(0, RT_POINTER, iconId);
        if (!bytes.empty())
            icon = ParseIcon(bytes);
    }
    // A missing or malformed icon shows nothing; the rest of the dialog still works.
    int width = icon ? icon->width : 0, height = icon ? icon->height : 0;
    // Changes the caller's rectangle, which CreateControl applies afterwards. Qt's y runs
    // downward, so an item at y 100, 40 high, with a 32-pel icon moves to y 108 and its bottom
    // edge stays at 140.
    if (qtGeometry)
        qtGeometry = QRect(qtGeometry->x(), qtGeometry->y() + qtGeometry->height() - height, width, height);
    // Empty images are null, and drawing them paints nothing.
    return new IconWidget(icon ? RenderIcon(*icon) : IconImages{}, parent);
}

QWidget *MakePushButton(const QString &text, ULONG style, HWND owner, USHORT id, QWidget *parent)
{
    auto *button = new QPushButton(MnemonicsToQt(text), parent);
    // Enter presses the focused push button, or else the default one.
    button->setAutoDefault(true);
    button->setDefault(style & BS_DEFAULT);
    // Without WS_TABSTOP the button is skipped by Tab but still takes the focus when clicked.
    button->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // The lambda outlives this call, so it copies owner and id. The command is posted, not sent,
    // so the click handler returns before the owner acts on it, perhaps by destroying the button.
    QObject::connect(button, &QPushButton::clicked, button, [owner, id] {
        WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    return button;
}

}  // namespace

// Picks a window procedure and a widget maker by class, then creates the window with both. Without
// qtGeometry the widget is left unplaced, as for a frame's scroll bars, which its grid lays out.
// An unsupported class or style gives NULLHANDLE before any window exists.
HWND CreateControl(ULONG classAtom, HWND parent, HWND owner, const std::string &textUtf8, ULONG style,
                   std::optional<QRect> qtGeometry, USHORT id, USHORT iconId, bool hasIconRef)
{
    if (parent == HWND_DESKTOP)
        return NULLHANDLE;
    const QString text = QString::fromStdString(textUtf8);
    WindowSpec spec{WindowKind::Static, parent, owner, id, nullptr, style, 0};
    // The makers capture this call's locals by reference, so they must run before it returns.
    WidgetMaker make;
    if (classAtom == ClassAtom(WC_STATIC)) {
        spec.proc = StaticWndProc;
        if ((style & kStaticKindMask) == SS_TEXT) {
            make = [&](Window &, QWidget *p) { return MakeTextStatic(text, style, p); };
        } else if ((style & kStaticKindMask) == SS_ICON) {
            make = [&](Window &, QWidget *p) { return MakeIconStatic(iconId, hasIconRef, qtGeometry, p); };
        } else {
            PM_UNIMPLEMENTED("static styles other than SS_TEXT and SS_ICON");
            return NULLHANDLE;
        }
    } else if (classAtom == ClassAtom(WC_BUTTON)) {
        if ((style & kButtonKindMask) != BS_PUSHBUTTON) {
            PM_UNIMPLEMENTED("buttons other than push buttons");
            return NULLHANDLE;
        }
        spec.kind = WindowKind::Button;
        spec.proc = ButtonWndProc;
        make = [&](Window &, QWidget *p) { return MakePushButton(text, style, owner, id, p); };
    } else if (classAtom == ClassAtom(WC_SCROLLBAR)) {
        spec.kind = WindowKind::ScrollBar;
        spec.proc = ScrollBarWndProc;
        make = [&](Window &w, QWidget *p) {
            // The window owns the scroll bar's state, which is in place before the widget is made.
            w.scrollBar = std::make_unique<ScrollBarData>();
            w.scrollBar->vertical = (style & SBS_VERT) != 0;
            return CreateScrollBarWidget(p, w.scrollBar->vertical);
        };
    } else {
        PM_UNIMPLEMENTED("control classes other than static, button and scroll bar");
        return NULLHANDLE;
    }
    return CreateWindowOf(spec, [&](Window &w, QWidget *p) {
        QWidget *widget = make(w, p);
        // Must follow make, since MakeIconStatic may have replaced the rectangle.
        if (qtGeometry)
            widget->setGeometry(*qtGeometry);
        if (style & WS_DISABLED)
            widget->setEnabled(false);
        // An explicit hide also keeps the control hidden when its parent is shown later.
        widget->setVisible(style & WS_VISIBLE);
        return widget;
    });
}

MRESULT StaticWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Clicks don't come through here; the connection made in MakePushButton reports them to the owner.
MRESULT ButtonWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace pm
