// Running the viewer's own start-up and message loop inside a test, and
// finding, driving and reading its real windows.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QEvent>
#include <QRegion>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "steps.h"

namespace harness {

// The program's main, compiled into the tests under another name, given
// these arguments after the program's name.
int RunPelorin(const std::vector<std::string> &args = {});

// ---- The program's windows ----
HWND FrameHwnd();
QWidget *Frame();
QWidget *Client();
QMenuBar *MenuBar();
// A menu-bar item by its Qt text ("&File"), or nullptr.
QAction *BarItem(const QString &text);
// The scroll bar's position as the program last set it.
SHORT ScrollPos(USHORT idScrollBar);
// Whether the Show submenu is enabled, as the menu itself holds it.
bool ShowEnabled();
// Whether the frame is the active window (the accelerators work only then).
bool FrameActive();

// ---- Scenario building blocks ----
// Waits for the frame, gives its client the size asked for and makes it the
// active window.
void StartUp(steps::Scenario &s, int clientWidth = 400, int clientHeight = 300);
// Activates the frame again (after a popup or a dialog took the activation).
void Activate(steps::Scenario &s);
// Opens a menu-bar item's submenu by clicking it, then clicks the item.
void ChooseMenu(steps::Scenario &s, const QString &bar, const QString &item);
// Chooses File > Open and answers the file dialog with a path typed into it.
void OpenFile(steps::Scenario &s, const QString &path);
// Chooses File > Open and cancels the file dialog; whileOpen runs first,
// while the dialog is up.
void OpenAndCancel(steps::Scenario &s, std::function<void()> whileOpen = [] {});
// Waits for a message box, records its caption and text and closes it with
// its button.
struct MessageSeen {
    QString caption;
    QString text;
    bool plainText = false;
    bool exclamation = false;
};
void ReadMessageBox(steps::Scenario &s, MessageSeen *seen);
// Presses F3 on the frame, which ends the program.
void PressF3(steps::Scenario &s);
// Posts WM_QUIT to the client, for a scenario that times out.
void Unwind();
// The program keeps a loaded picture to the end of its run; a test run of it
// ends with the test, so its buffer goes back before the next.
void ReleaseLoadedPicture();

// ---- Pictures ----
struct Picture {
    std::vector<unsigned char> bits;   // 720 rows of 72 bytes, bottom row first
    std::array<unsigned char, 640> head;
};
// Decodes a picture file with the picture reader; the program's own header
// copy is left as it was.
Picture Decode(const QString &path);
// The bit of picture column x, row y (0 the top row).
bool PictureBit(const Picture &pic, int x, int y);
// Compares a client image with what the view at these positions must show:
// set bits in one colour, clear bits and everything outside the picture in
// the erased background colour, which must differ. Empty when they agree,
// else where they first differ.
QString CompareView(const QImage &image, const Picture &pic, int hPos, int vPos, QColor background);
// Empty when every pel of the image is in colour, else the first that is not.
QString CompareUniform(const QImage &image, QColor colour);
// The pels the screen holds for a widget (not a re-render).
QImage ScreenPixels(QWidget *widget);

// Collects the areas a widget is asked to paint, in its own coordinates.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *widget);
    QRegion painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Paths of the samples and the bad fixtures.
QString Sample(const char *name);
QString BadFixture(const char *name);
// Writes bytes to a new file in the test's temporary folder; its path.
QString WriteTempFile(const QString &name, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadFileBytes(const QString &path);
// The dialogs of the layer (not message boxes or the file dialog), by their
// sizes in pels: 320 x 72 and 190 x 72 dialog units at 2 pels each.
inline const QSize kPatternsSize(640, 144);
inline const QSize kAboutSize(380, 144);
// The visible dialogs of a size.
QList<QDialog *> Dialogs(QSize size);
// The one visible dialog of a size, or nullptr.
QDialog *OnlyDialog(QSize size);
QPushButton *OkButton(QDialog *dialog);

// Compares a Patterns dialog's image with the 38 patterns of a header (the
// 640 bytes at head): each box outlined one pel wide in the foreground
// colour, its inside the pattern tiled from the window's origin (byte 0 the
// bottom row of a tile), the background around the boxes; a box listed in
// emptyBoxes only outlined. Empty when they agree.
QString ComparePatterns(const QImage &image, const unsigned char *head, const std::set<int> &emptyBoxes = {});
// Whether the process holds a file descriptor open on the file at path.
bool OpenInProcess(const QString &path);
// A copy of a sample whose name length byte is 255 and whose bytes 2 to 257
// hold no zero (the file type at 65 stays "PNTG"; 257 lies in pattern 15):
// the name is exactly bytes 2 to 256, which *expected receives.
QString WriteLongestName(QString *expected);

}  // namespace harness
