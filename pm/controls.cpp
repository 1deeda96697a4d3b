// The dialog controls: static text, icon static and push button, besides the
// scroll bar of scrollbar.cpp.
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "internal.h"

namespace pm {

namespace {

constexpr ULONG kClassButton = 0xFFFF0003UL;
constexpr ULONG kClassStatic = 0xFFFF0005UL;
constexpr ULONG kClassScrollBar = 0xFFFF0008UL;
constexpr ULONG kStaticKindMask = 0x00FF;   // the SS_* part of a static's style
constexpr ULONG kButtonKindMask = 0x000F;   // the BS_* kind of a button's style

// An SS_ICON static: the icon at its own size, the AND mask's inverting pels included.
class IconWidget : public QWidget {
public:
    IconWidget(IconImages images, QWidget *parent) : QWidget(parent), images_(std::move(images))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, images_.image);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.drawImage(0, 0, images_.invert);
    }

private:
    IconImages images_;
};

}  // namespace

IconImages RenderIcon(const Icon &icon)
{
    IconImages images{QImage(icon.width, icon.height, QImage::Format_ARGB32),
                      QImage(icon.width, icon.height, QImage::Format_ARGB32)};
    images.image.fill(Qt::transparent);
    images.invert.fill(Qt::transparent);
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

HWND CreateControl(ULONG classAtom, HWND parent, HWND owner, const std::string &textUtf8, ULONG style,
                   std::optional<QRect> qtGeometry, USHORT id, USHORT iconId, bool hasIconRef)
{
    Window *p = FindWindow(parent);
    if (!p || !p->widget)
        return NULLHANDLE;
    QWidget *parentWidget = p->widget;
    auto window = std::make_unique<Window>();
    window->parent = parent;
    window->owner = owner;
    window->id = id;
    window->style = style;
    QWidget *widget = nullptr;
    QString text = QString::fromStdString(textUtf8);

    switch (classAtom) {
    case kClassStatic:
        window->kind = WindowKind::Static;
        window->proc = StaticWndProc;
        if ((style & kStaticKindMask) == SS_TEXT) {
            auto *label = new QLabel(parentWidget);
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            Qt::Alignment align = Qt::AlignTop;
            if (style & DT_CENTER)
                align |= Qt::AlignHCenter;
            else if (style & DT_RIGHT)
                align |= Qt::AlignRight;
            else
                align |= Qt::AlignLeft;
            label->setAlignment(align);
            widget = label;
        } else if ((style & kStaticKindMask) == SS_ICON) {
            std::optional<Icon> icon;
            if (hasIconRef) {
                std::span<const BYTE> bytes = FindModuleResource(0, RT_POINTER, iconId);
                if (!bytes.empty())
                    icon = ParseIcon(bytes);
            }
            // A missing or malformed icon shows nothing; the rest of the dialog still works.
            int width = icon ? icon->width : 0, height = icon ? icon->height : 0;
            widget = new IconWidget(icon ? RenderIcon(*icon) : IconImages{}, parentWidget);
            // Shown at the icon's own size, its lower-left corner where the item's is.
            if (qtGeometry)
                qtGeometry = QRect(qtGeometry->x(), qtGeometry->y() + qtGeometry->height() - height, width, height);
        } else {
            PM_UNIMPLEMENTED("static styles other than SS_TEXT and SS_ICON");
            return NULLHANDLE;
        }
        break;
    case kClassButton: {
        if ((style & kButtonKindMask) != BS_PUSHBUTTON) {
            PM_UNIMPLEMENTED("buttons other than push buttons");
            return NULLHANDLE;
        }
        window->kind = WindowKind::Button;
        window->proc = ButtonWndProc;
        auto *button = new QPushButton(MnemonicsToQt(text), parentWidget);
        // Enter presses the focused push button, or else the default one.
        button->setAutoDefault(true);
        button->setDefault(style & BS_DEFAULT);
        button->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(button, &QPushButton::clicked, button, [owner, id] {
            WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
        widget = button;
        break;
    }
    case kClassScrollBar:
        window->kind = WindowKind::ScrollBar;
        window->proc = ScrollBarWndProc;
        window->scrollBar = std::make_unique<ScrollBarData>();
        window->scrollBar->vertical = (style & SBS_VERT) != 0;
        widget = CreateScrollBarWidget(NULLHANDLE, parentWidget, window->scrollBar->vertical);
        break;
    default:
        PM_UNIMPLEMENTED("control classes other than static, button and scroll bar");
        return NULLHANDLE;
    }

    if (qtGeometry)
        widget->setGeometry(*qtGeometry);
    if (style & WS_DISABLED)
        widget->setEnabled(false);
    widget->setVisible(style & WS_VISIBLE);
    window->widget = widget;
    WindowKind kind = window->kind;
    HWND hwnd = AddWindow(std::move(window));
    if (!hwnd) {
        delete widget;
        return NULLHANDLE;
    }
    if (kind == WindowKind::ScrollBar)
        SetScrollBarHwnd(widget, hwnd);
    return hwnd;
}

// The static control's procedure: Qt draws it; everything goes to the default.
MRESULT StaticWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The push button's procedure: Qt draws it and posts WM_COMMAND when it is pressed.
MRESULT ButtonWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace pm
