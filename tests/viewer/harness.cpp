/*
 * Runs the viewer inside a test process, drives its real windows through queued steps, and checks
 * what it drew against the picture files themselves. The scenario helpers only add steps to a
 * Scenario: a test builds them all, calls start(), and then calls RunPelorin, whose message loop
 * they run in. Steps therefore look their windows up afresh and capture arguments by value. The
 * viewer's globals hWndClient, fPicture and header are shared between the program and these
 * helpers. The comparison functions return an empty string on agreement, otherwise a description
 * of the first difference.
 */
#include "harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "picture/macpaint.h"
#include "pm/pmqt.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

int PelorinMain(int argc, char *argv[]);

namespace harness {

int RunPelorin(const std::vector<std::string> &args)
{
    std::vector<std::string> strings{"pelorin"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings, so the vector of strings must not change from here until
    // PelorinMain returns.
    for (std::string &arg : strings)
        argv.push_back(arg.data());
    // argv ends in a null pointer, as C requires, but argc is taken from strings and does not
    // count it.
    argv.push_back(nullptr);
    return PelorinMain(static_cast<int>(strings.size()), argv.data());
}

HWND FrameHwnd() { return hWndClient ? WinQueryWindow(hWndClient, QW_PARENT, FALSE) : NULLHANDLE; }

QWidget *Frame() { return pm::WidgetFromHwnd(FrameHwnd()); }

QWidget *Client() { return pm::WidgetFromHwnd(hWndClient); }

QMenuBar *MenuBar() { return qobject_cast<QMenuBar *>(pm::WidgetFromHwnd(WinWindowFromID(FrameHwnd(), FID_MENU))); }

// The match is exact, ampersand included. No menu bar and no such item both give nullptr, so
// waiting steps can simply poll this.
QAction *BarItem(const QString &text)
{
    QMenuBar *bar = MenuBar();
    if (!bar)
        return nullptr;
    for (QAction *a : bar->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

SHORT ScrollPos(USHORT idScrollBar)
{
    return SHORT(SHORT1FROMMR(WinSendMsg(WinWindowFromID(FrameHwnd(), idScrollBar), SBM_QUERYPOS, 0, 0)));
}

bool ShowEnabled()
{
    HWND hwndMenu = WinWindowFromID(FrameHwnd(), FID_MENU);
    // TRUE extends the search to submenus.
    MRESULT attr = WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_SHOW, TRUE), MPFROMSHORT(MIA_DISABLED));
    // The same state is read a second time from the Qt action, independently of the PM attribute.
    QAction *show = BarItem("&Show");
    const bool seen = show && show->isEnabled();
    // What the user sees and the attribute must agree; when they do not, the
    // test fails whichever state it expects.
    if (seen != ((SHORT1FROMMR(attr) & MIA_DISABLED) == 0))
        QTest::qFail("the Show item and its MIA_DISABLED attribute disagree", __FILE__, __LINE__);
    return seen;
}

bool FrameActive() { return Frame() && QApplication::activeWindow() == Frame(); }

void StartUp(steps::Scenario &s, int clientWidth, int clientHeight)
{
    s.onTimeout(Unwind);
    s.waitFor("the frame and its client", [] { return Frame() && Frame()->isVisible() && Client(); },
              [clientWidth, clientHeight] {
                  // What the frame needs beyond its client (menu bar, scroll bars) is measured,
                  // not assumed. With a frame of 420 x 360 around a client of 400 x 280, extra is
                  // 20 x 80, and asking for 400 x 300 resizes the frame to 420 x 380.
                  QSize extra = Frame()->size() - Client()->size();
                  Frame()->resize(QSize(clientWidth, clientHeight) + extra);
              });
    s.waitFor("the client at its size",
              [clientWidth, clientHeight] { return Client()->size() == QSize(clientWidth, clientHeight); });
    Activate(s);
}

void Activate(steps::Scenario &s)
{
    s.then("activate the frame", [] { Frame()->activateWindow(); });
    // Activation is only a request to the window system, so later steps must wait until it has
    // taken effect.
    s.waitFor("the frame active", FrameActive);
}

void ChooseMenu(steps::Scenario &s, const QString &bar, const QString &item)
{
    s.waitFor("menu-bar item " + bar, [bar] { return BarItem(bar) && BarItem(bar)->isEnabled(); },
              [bar] {
                  QAction *a = BarItem(bar);
                  QTest::mouseClick(MenuBar(), Qt::LeftButton, {}, MenuBar()->actionGeometry(a).center());
              });
    // The click on the bar opens the submenu; its items can be hit only once it is visible.
    s.waitFor("the " + bar + " menu open", [bar] { return BarItem(bar)->menu()->isVisible(); },
              [bar, item] {
                  QMenu *menu = BarItem(bar)->menu();
                  // item must equal the action's whole text, including the tab before the
                  // accelerator, as in "&Open...\t". QFAIL records the failure and leaves only
                  // this step's function.
                  for (QAction *a : menu->actions())
                      if (a->text() == item) {
                          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                          return;
                      }
                  QFAIL(qPrintable("no item " + item));
              });
}

void OpenFile(steps::Scenario &s, const QString &path)
{
    ChooseMenu(s, "&File", "&Open...\t");
    s.waitFor("the file dialog", [] { return steps::findTopLevel<QFileDialog>() != nullptr; }, [path] {
        // "fileNameEdit" is the object name Qt gives the name field in its own file dialog, so
        // this depends on the dialog being Qt's and not the platform's.
        auto *edit = steps::findTopLevel<QFileDialog>()->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(edit);
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // Without this wait, a following step could find the old dialog still up and take it for a new
    // one.
    s.waitFor("the file dialog gone", [] { return steps::findTopLevel<QFileDialog>() == nullptr; });
}

void OpenAndCancel(steps::Scenario &s, std::function<void()> whileOpen)
{
    ChooseMenu(s, "&File", "&Open...\t");
    s.waitFor("the file dialog", [] { return steps::findTopLevel<QFileDialog>() != nullptr; }, [whileOpen] {
        whileOpen();
        steps::findTopLevel<QFileDialog>()->reject();
    });
    s.waitFor("the file dialog gone", [] { return steps::findTopLevel<QFileDialog>() == nullptr; });
}

// seen is filled when the step runs, not when this function returns, so it must outlive the run of
// the scenario.
void ReadMessageBox(steps::Scenario &s, MessageSeen *seen)
{
    s.waitFor("a message box", [] { return steps::findTopLevel<QMessageBox>() != nullptr; }, [seen] {
        QMessageBox *box = steps::findTopLevel<QMessageBox>();
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->plainText = box->textFormat() == Qt::PlainText;
        seen->exclamation = box->icon() == QMessageBox::Warning;
        QList<QAbstractButton *> buttons = box->buttons();
        // With any other number of buttons the step stops here and the box stays open.
        QVERIFY(buttons.size() == 1);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
    });
    s.waitFor("the message box gone", [] { return steps::findTopLevel<QMessageBox>() == nullptr; });
}

void PressF3(steps::Scenario &s)
{
    Activate(s);
    // The key goes to the frame's window handle and not to a widget, so it enters Qt at the window
    // level.
    s.then("press F3", [] { QTest::keyClick(Frame()->windowHandle(), Qt::Key_F3); });
}

void Unwind()
{
    // Posted, so the program's own message loop picks it up and ends, and RunPelorin returns to
    // the test. Before the client exists there is nothing to post to.
    if (hWndClient)
        WinPostMsg(hWndClient, WM_QUIT, 0, 0);
}

void ReleaseLoadedPicture()
{
    if (fPicture == 1)
        std::free(p);
    // Clearing the flag keeps a second call from freeing the same buffer again.
    fPicture = 0;
}

// Empty bits mean that the file could not be opened, validated or fully unpacked. head is filled
// only on success, so it must not be read when bits is empty.
Picture Decode(const QString &path)
{
    Picture pic;
    pic.bits.assign(kMacPictureBytes, 0);
    std::array<unsigned char, kMacHeaderBytes> saved;
    // The reader works through the global header, which the running program may be using; it is
    // put back below on success and failure alike.
    std::memcpy(saved.data(), header, sizeof header);
    if (std::FILE *fp = std::fopen(QFile::encodeName(path).constData(), "rb")) {
        if (ValidateMacFile(fp) == 1 && UnpackMacFile(pic.bits.data(), fp) == kMacLineBytes)
            std::memcpy(pic.head.data(), header, sizeof header);
        else
            pic.bits.clear();
        std::fclose(fp);
    } else {
        pic.bits.clear();
    }
    std::memcpy(header, saved.data(), sizeof header);
    return pic;
}

bool PictureBit(const Picture &pic, int x, int y)
{
    // Rows are stored bottom up and the leftmost pel is the high bit. For x = 10, y = 0 the row
    // starts at 719 * 72 = 51768, the byte is 10 / 8 = 1 and the shift is 7 - 2 = 5. Coordinates
    // are not checked here; callers keep them inside the picture.
    const unsigned char *row = pic.bits.data() + (kMacPictureHeight - 1 - y) * kMacLineBytes;
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

QString CompareView(const QImage &image, const Picture &pic, int hPos, int vPos, QColor background)
{
    if (pic.bits.empty())
        return "no picture to compare with";
    // RGB32 pixels read back opaque, as QColor::rgb() values are, so the two can be compared
    // directly.
    QImage img = image.convertToFormat(QImage::Format_RGB32);
    // On a screen that scales logical pels, every device pixel of a pel
    // must have the pel's colour: crisp, never smoothed.
    const int ratio = std::max(1, qRound(image.devicePixelRatio()));
    QRgb bg = background.rgb();
    // The foreground colour is not given: the first set bit met supplies it, and every later one
    // must match. If no set bit is in view, the whole image must be background.
    std::optional<QRgb> fg;
    for (int y = 0; y < img.height() / ratio; ++y) {
        for (int x = 0; x < img.width() / ratio; ++x) {
            int px = hPos + x, py = vPos + y;
            // The range tests come first so that PictureBit is never asked for a pel outside the
            // picture; such pels count as clear.
            bool set = px >= 0 && px < kMacPictureWidth && py >= 0 && py < kMacPictureHeight && PictureBit(pic, px, py);
            for (int dy = 0; dy < ratio; ++dy) {
                for (int dx = 0; dx < ratio; ++dx) {
                    QRgb got = img.pixel(x * ratio + dx, y * ratio + dy);
                    if (set && !fg) {
                        if (got == bg)
                            return QString("set bit at client (%1, %2) drawn in the background colour").arg(x).arg(y);
                        fg = got;
                    }
                    QRgb want = set ? *fg : bg;
                    if (got != want)
                        return QString("client pel (%1, %2) [device pixel +%3+%4], picture (%5, %6): %7, expected %8")
                            .arg(x).arg(y).arg(dx).arg(dy).arg(px).arg(py)
                            .arg(QColor(got).name(), QColor(want).name());
                }
            }
        }
    }
    return {};
}

// The pels here are device pixels, with no scaling taken into account. An image without pixels
// passes.
QString CompareUniform(const QImage &image, QColor colour)
{
    QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != colour.rgb())
                return QString("pel (%1, %2) is %3, expected %4")
                    .arg(x).arg(y).arg(QColor(img.pixel(x, y)).name(), colour.name());
    return {};
}

QImage ScreenPixels(QWidget *widget)
{
    QWidget *top = widget->window();
    QPoint at = widget->mapTo(top, QPoint(0, 0));
    // The grab is taken from the top-level window, so the widget's position is first mapped into
    // it.
    QPixmap shot = top->screen()->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height());
    return shot.toImage();
}

// The widget is also the parent, so the recorder is deleted along with it.
PaintRecorder::PaintRecorder(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

bool PaintRecorder::eventFilter(QObject *, QEvent *event)
{
    // Regions are united over all paints until the test clears painted.
    if (event->type() == QEvent::Paint)
        painted += static_cast<QPaintEvent *>(event)->region();
    // Returning false lets the widget still receive the event and paint as usual.
    return false;
}

QString Sample(const char *name) { return QStringLiteral(PELORIN_SOURCE_DIR "/samples/") + name; }

QString BadFixture(const char *name) { return QStringLiteral(PELORIN_SOURCE_DIR "/tests/fixtures/bad/") + name; }

QString WriteTempFile(const QString &name, const std::vector<unsigned char> &bytes)
{
    // One folder serves the whole process and is removed at exit, so returned paths stay valid
    // from test to test. Writing the same name again replaces the earlier file.
    static QTemporaryDir dir;
    QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

std::vector<unsigned char> ReadFileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be read gives the same result as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    return std::vector<unsigned char>(data.begin(), data.end());
}

QList<QDialog *> Dialogs(QSize size)
{
    QList<QDialog *> found;
    for (QWidget *w : steps::visibleTopLevels())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->size() == size && d->findChild<QPushButton *>())
            found << d;
    return found;
}

QDialog *OnlyDialog(QSize size)
{
    QList<QDialog *> found = Dialogs(size);
    // Two dialogs of the same size also give nullptr, so a wait on this holds until there is
    // exactly one.
    return found.size() == 1 ? found.first() : nullptr;
}

QPushButton *OkButton(QDialog *dialog)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == "Ok")
            return b;
    return nullptr;
}

QString ComparePatterns(const QImage &image, const unsigned char *head, const std::set<int> &emptyBoxes)
{
    QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int height = img.height();
    // Flips y, so that coordinates count from the bottom row as in the window's own system.
    auto at = [&](int x, int y) { return img.pixel(x, height - 1 - y); };
    // (4, 20) lies left of and below all the boxes; (8, 32) is the lower left corner of box 0.
    const QRgb bg = at(4, 20);
    const QRgb fg = at(8, 32);
    if (fg == bg)
        return "the outline of box 0 is in the background colour";
    for (int i = 0; i < kMacPatternCount; ++i) {
        // Boxes run in columns of two, the even one below. Box 5 starts at x0 = 32 * 2 + 8 = 72,
        // y0 = 32 + 32 = 64. Neighbours share their edge, as x0 + 32 is the next column's x0.
        const int x0 = 32 * (i / 2) + 8, y0 = 32 * (i % 2) + 32;
        const unsigned char *pattern = head + kMacPatternsOffset + kMacPatternBytes * i;
        for (int y = y0; y <= y0 + 32; ++y)
            for (int x = x0; x <= x0 + 32; ++x) {
                bool edge = x == x0 || x == x0 + 32 || y == y0 || y == y0 + 32;
                // Indexing by window coordinates, not by offsets in the box, is what checks the
                // tiling origin: pel (73, 65) takes byte 1, shift 6.
                bool set = edge || (!emptyBoxes.count(i) && ((pattern[y % 8] >> (7 - x % 8)) & 1));
                if (at(x, y) != (set ? fg : bg))
                    return QString("pattern %1, pel (%2, %3): %4, expected %5")
                        .arg(i).arg(x).arg(y)
                        .arg(QColor(at(x, y)).name(), QColor(set ? fg : bg).name());
            }
    }
    // Nothing drawn just outside the boxes.
    for (int x = 7; x <= 617; ++x)
        if (at(x, 31) != bg || at(x, 97) != bg)
            return QString("pel (%1, 31) or (%1, 97) is not background").arg(x);
    for (int y = 31; y <= 97; ++y)
        if (at(7, y) != bg || at(617, y) != bg)
            return QString("pel (7, %1) or (617, %1) is not background").arg(y);
    return {};
}

bool OpenInProcess(const QString &path)
{
    // The links in /proc/self/fd name resolved paths, so the target must be free of symbolic links
    // too.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

QString WriteLongestName(QString *expected)
{
    std::vector<unsigned char> bytes = ReadFileBytes(Sample("shapes.mac"));
    bytes[kMacNameLengthOffset] = 255;
    expected->clear();
    // The loop goes one byte past the name: byte 257 becomes 'x' but is left out of *expected, so
    // a reader that runs too far shows an extra letter. The file type bytes keep their values yet
    // lie within the name, so they are expected in it.
    for (int i = kMacNameOffset; i <= 257; ++i) {
        if (i < kMacFileTypeOffset || i >= kMacFileTypeOffset + 4)
            bytes[i] = static_cast<unsigned char>('a' + i % 26);
        if (i <= 256)
            *expected += QChar(bytes[i]);
    }
    return WriteTempFile("longest-name.mac", bytes);
}

}  // namespace harness
