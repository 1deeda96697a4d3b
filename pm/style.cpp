// The application's style: Qt's own, with each standard icon made once.
#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleOption>

#include <map>
#include <utility>

#include "internal.h"

namespace pm {

namespace {

// Qt's style makes a new icon each time a standard one is asked for (every
// dialog's buttons, every message box, every file dialog's tools and file
// views), and caches each icon's pixmaps under a key of that icon's own: the
// entries of a window's icons are never asked for again once it is gone, and
// clearing the cache does not take their keys with it (Qt 6.4). Handed out
// again, one icon finds its pixmaps in the cache every time.
class SharedIconStyle : public QProxyStyle {
public:
    explicit SharedIconStyle(const QString &base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const override
    {
        // Arrows point the way the text runs; nothing else of the option or
        // widget changes a standard icon.
        const Qt::LayoutDirection direction = option ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        const auto key = std::make_pair(standardIcon, direction);
        auto it = icons_.find(key);
        if (it == icons_.end())
            it = icons_.emplace(key, QProxyStyle::standardIcon(standardIcon, option, widget)).first;
        return it->second;
    }

private:
    mutable std::map<std::pair<StandardPixmap, Qt::LayoutDirection>, QIcon> icons_;
};

}  // namespace

void ShareStandardIcons()
{
    QStyle *style = QApplication::style();
    if (!style || dynamic_cast<SharedIconStyle *>(style))
        return;
    QApplication::setStyle(new SharedIconStyle(style->name()));
}

}  // namespace pm
