// The menu control (a frame's menu bar, built from a menu template) and the
// accelerator table of a frame.
#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWindow>

#include "internal.h"

namespace pm {

namespace {

MenuData *DataOf(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->kind == WindowKind::Menu ? w->menu.get() : nullptr;
}

void PostCommand(HWND frame, USHORT id, USHORT source)
{
    WinPostMsg(CommandTarget(frame), WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(source, FALSE));
}

// A submenu whose item keeps the state its attribute gives it. Qt's QMenu
// sets its menu action enabled whenever the menu widget becomes enabled
// again, as it does each time a modal window re-enables the frame, which
// would make a disabled submenu (the viewer's Show) available.
class SubMenu : public QMenu {
public:
    using QMenu::QMenu;
    bool disabledByAttribute = false;

protected:
    void changeEvent(QEvent *event) override
    {
        QMenu::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            menuAction()->setEnabled(!disabledByAttribute && !testAttribute(Qt::WA_ForceDisabled));
    }
};

void ApplyAttribute(const MenuNode &node)
{
    if (!node.action || (node.item.style & MIS_SEPARATOR))
        return;
    const bool disabled = node.item.attribute & MIA_DISABLED;
    if (auto *submenu = dynamic_cast<SubMenu *>(node.action->menu<QMenu *>()))
        submenu->disabledByAttribute = disabled;
    node.action->setEnabled(!disabled);
}

// Qt (6.4) connects a window's focus-object signal to the application each
// time the window is activated, and a popup menu loses the activation without
// the connection being dropped: every opening of a menu left one more behind
// for good (500 openings, 500 connections on one menu). The menu drops them
// itself when it opens and when it closes; the next activation makes the one
// it needs.
void ForgetFocusTracking(QMenu *menu)
{
    auto drop = [menu] {
        if (QWindow *window = menu->windowHandle())
            QObject::disconnect(window, SIGNAL(focusObjectChanged(QObject *)), qApp,
                                SLOT(_q_updateFocusObject(QObject *)));
    };
    QObject::connect(menu, &QMenu::aboutToShow, menu, drop);
    QObject::connect(menu, &QMenu::aboutToHide, menu, drop);
}

// Adds the items to a menu bar or a menu, and the nodes that remember them.
void BuildItems(QWidget *container, HWND frame, const std::vector<MenuItem> &items, std::vector<MenuNode> &nodes)
{
    for (const MenuItem &item : items) {
        MenuNode node;
        node.item = item;
        node.item.submenu.clear();   // the nodes hold the submenu
        if (item.style & MIS_SEPARATOR) {
            node.action = new QAction(container);
            node.action->setSeparator(true);
            container->addAction(node.action);
        } else if (item.style & MIS_SUBMENU) {
            // Every other item shows its text, whether or not its style names MIS_TEXT.
            auto *menu = new SubMenu(MenuTextToQt(item.text), container);
            ForgetFocusTracking(menu);
            node.action = menu->menuAction();
            container->addAction(node.action);
            BuildItems(menu, frame, item.submenu, node.submenu);
        } else {
            node.action = new QAction(MenuTextToQt(item.text), container);
            container->addAction(node.action);
            USHORT id = item.id;
            QObject::connect(node.action, &QAction::triggered, node.action,
                             [frame, id] { PostCommand(frame, id, CMDSRC_MENU); });
        }
        ApplyAttribute(node);
        nodes.push_back(std::move(node));
    }
}

MenuNode *FindItem(std::vector<MenuNode> &nodes, USHORT id, bool searchSubmenus)
{
    for (MenuNode &node : nodes)
        if (node.item.id == id && !(node.item.style & MIS_SEPARATOR))
            return &node;
    if (searchSubmenus)
        for (MenuNode &node : nodes)
            if (MenuNode *found = FindItem(node.submenu, id, true))
                return found;
    return nullptr;
}

// The Qt key of an accelerator's character, a code page 850 byte like every
// resource text (letters and digits as their keys); 0 when there is none.
int KeyOfCharacter(USHORT ch)
{
    if (ch > 0xFF)
        return 0;
    QString text = QString::fromStdString(Cp850ToUtf8(std::string(1, char(ch))));
    QChar c = text.isEmpty() ? QChar() : text.front().toUpper();
    return c.isPrint() ? int(c.unicode()) : 0;
}

}  // namespace

QString MenuTextToQt(const std::string &cp850) { return MnemonicsToQt(QString::fromStdString(Cp850ToUtf8(cp850))); }

QString MnemonicsToQt(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c == u'~')
            result += u'&';
        else if (c == u'&')
            result += QStringLiteral("&&");
        else
            result += c;
    }
    return result;
}

HWND CreateMenuBar(HWND frame, const MenuTemplate &menu)
{
    return CreateWindowOf({WindowKind::Menu, frame, frame, FID_MENU, MenuWndProc, WS_VISIBLE, 0},
                          [&](Window &w, QWidget *frameWidget) {
                              auto *bar = new QMenuBar(frameWidget);
                              // The menu bar belongs to the frame, also where a desktop would move it elsewhere.
                              bar->setNativeMenuBar(false);
                              w.menu = std::make_unique<MenuData>();
                              BuildItems(bar, frame, menu.items, w.menu->items);
                              return bar;
                          });
}

// The menu's procedure: item attributes, found on this menu or (when asked) in its submenus.
MRESULT MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    MenuData *data = DataOf(hwnd);
    if (!data)
        return 0;
    switch (msg) {
    case MM_SETITEMATTR: {
        MenuNode *node = FindItem(data->items, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != FALSE);
        if (!node)
            return FALSE;
        USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        if (mask & ~USHORT(MIA_DISABLED)) {
            PM_UNIMPLEMENTED("menu item attributes other than MIA_DISABLED");
            return FALSE;
        }
        node->item.attribute = USHORT((node->item.attribute & ~mask) | (value & mask));
        ApplyAttribute(*node);
        return TRUE;
    }
    case MM_QUERYITEMATTR: {
        MenuNode *node = FindItem(data->items, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != FALSE);
        return node ? MRFROMSHORT(node->item.attribute & SHORT1FROMMP(mp2)) : 0;
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void InstallAccelerators(HWND frame, QWidget *frameWidget, const AccelTable &table)
{
    for (const AccelEntry &entry : table.entries) {
        int key = 0;
        if (entry.flags & AF_SCANCODE)
            key = KeyOfScanCode(BYTE(entry.key));
        else if (entry.flags & AF_VIRTUALKEY)
            key = KeyOfVirtualKey(entry.key);
        else
            key = KeyOfCharacter(entry.key);
        if (!key)
            continue;   // a key this keyboard mapping cannot produce
        Qt::KeyboardModifiers modifiers;
        if (entry.flags & AF_SHIFT)
            modifiers |= Qt::ShiftModifier;
        if (entry.flags & AF_CONTROL)
            modifiers |= Qt::ControlModifier;
        if (entry.flags & AF_ALT)
            modifiers |= Qt::AltModifier;
        auto *shortcut = new QShortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))), frameWidget);
        // Only while the frame is the active window.
        shortcut->setContext(Qt::WindowShortcut);
        USHORT command = entry.command;
        QObject::connect(shortcut, &QShortcut::activated, shortcut,
                         [frame, command] { PostCommand(frame, command, CMDSRC_ACCELERATOR); });
    }
}

}  // namespace pm
