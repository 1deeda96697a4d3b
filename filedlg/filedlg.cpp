// FILEDLG: the file-open dialog, Qt's own file dialog run inside the
// layer's message loop (never a Qt exec(), which would stop the program's
// queue while the dialog is open).
#include "filedlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "pm/pm.h"
#include "pm/pmmodal.h"
#include "pm/pmqt.h"

namespace {

// Results besides 0 (a file was chosen).
constexpr USHORT kCancelled = 1;
constexpr USHORT kPathTooLong = 2;
constexpr USHORT kNoWindowSystem = 3;

constexpr const char *kTitle = "Open";

// Qt's dialog answers a name that does not exist with a message box of its
// own, run by a Qt exec(); this one reports it through the layer instead and
// keeps the dialog open.
class OpenDialog : public QFileDialog {
public:
    OpenDialog(QWidget *parent, HWND hwndOwner) : QFileDialog(parent), hwndOwner_(hwndOwner) {}

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo::exists(files.front())) {
            const QByteArray text = (QFileInfo(files.front()).fileName() + "\nFile not found.").toUtf8();
            WinMessageBox(HWND_DESKTOP, hwndOwner_, text.constData(), kTitle, 0, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        QFileDialog::accept();   // also steps into a directory that was named
    }

private:
    HWND hwndOwner_;
};

// The system's maximum path length, terminator included.
size_t MaxPathLength()
{
    USHORT cb = 0;
    if (DosQSysInfo(QSV_MAX_PATH_LENGTH, reinterpret_cast<PBYTE>(&cb), sizeof cb) != 0)
        return 0;
    return cb;
}

// The owner's top-level window, which the dialog is centred on and which
// stops taking input while it is open.
QWidget *OwnerWindow(HWND hwndOwner)
{
    if (hwndOwner == HWND_DESKTOP || hwndOwner == NULLHANDLE)
        return nullptr;
    QWidget *widget = pm::WidgetFromHwnd(hwndOwner);
    return widget ? widget->window() : nullptr;
}

}  // namespace

extern "C" USHORT FileOpenDlg(HWND hwndOwner, ULONG, ULONG, PCSZ pszFilter, USHORT, USHORT, USHORT, PSZ pszFile,
                              PUSHORT phf, ULONG, PUSHORT pusAction, USHORT, USHORT, USHORT, ULONG)
{
    if (phf)
        *phf = 0;
    if (pusAction)
        *pusAction = 0;
    const size_t cbFile = MaxPathLength();
    if (!pszFile || cbFile == 0)
        return kPathTooLong;
    pszFile[0] = '\0';
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return kNoWindowSystem;

    QPointer<OpenDialog> dialog = new OpenDialog(OwnerWindow(hwndOwner), hwndOwner);
    dialog->setWindowTitle(kTitle);
    // Qt's own dialog: the desktop's native one may filter by case (hiding
    // B.MAC for *.mac) and cannot be run without its own exec().
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The program only reads files: no new folders, no renaming or deleting
    // from the dialog (whose confirmations would also run a Qt exec()).
    dialog->setOption(QFileDialog::ReadOnly);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QString filter = pszFilter && *pszFilter ? QString::fromUtf8(pszFilter) : QStringLiteral("*");
    dialog->setNameFilter(filter);   // Qt's dialog matches names without regard to case
    dialog->setDirectory(QDir::currentPath());
    // No window of the program takes input while the dialog is open, whichever
    // window owns it: the viewer hands it the desktop.
    dialog->setWindowModality(Qt::ApplicationModal);

    bool done = false;
    bool accepted = false;
    QObject::connect(dialog, &QDialog::finished, [&](int result) {
        done = true;
        accepted = result == QDialog::Accepted;
    });
    dialog->show();
    // The file views' menu (show hidden files; rename and delete, which are
    // off anyway) runs a Qt exec(), which would stop the queue: they have none.
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
        view->setContextMenuPolicy(Qt::PreventContextMenu);
    // A WM_QUIT ends the wait too; it stays queued for the program's loop.
    const bool finished = pm::RunMessagesUntil([&] { return done || !dialog; });

    QString path;
    if (finished && accepted && dialog && !dialog->selectedFiles().isEmpty())
        path = QFileInfo(dialog->selectedFiles().front()).absoluteFilePath();
    delete dialog.data();
    if (path.isEmpty())
        return kCancelled;

    const QByteArray bytes = QFile::encodeName(QDir::toNativeSeparators(path));
    if (size_t(bytes.size()) + 1 > cbFile) {
        WinMessageBox(HWND_DESKTOP, hwndOwner, "The path of the chosen file is too long.", kTitle, 0,
                      MB_OK | MB_ICONEXCLAMATION);
        return kPathTooLong;
    }
    std::copy(bytes.begin(), bytes.end(), pszFile);
    pszFile[bytes.size()] = '\0';
    return 0;
}
