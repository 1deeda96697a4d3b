// FILEDLG: the file-open dialog, Qt's own file dialog run by the layer's
// modal runner (never a Qt exec(), which would stop the program's queue
// while the dialog is open, nor Qt's modality, which would block the
// dialog's own message boxes).
#include "filedlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include <limits>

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
// own, run by a Qt exec(); this one reports it in a box of the layer's, modal
// to the dialog, and keeps the dialog open with the name selected for
// another try.
class OpenDialog : public QFileDialog {
public:
    OpenDialog() { setOption(QFileDialog::DontUseNativeDialog); }

    // Destroys the ended dialog once every event queued before this one's
    // turn, the owner's repaint among them, has been handled: Qt's dialog
    // writes its state (folders visited, view, sizes) to Qt's settings file
    // as it is destroyed, under a lock file and with two syncs to the disk,
    // and waits for its file-information thread; on a busy disk that took
    // more than 10 ms, which the picture chosen would otherwise wait for.
    void Retire()
    {
        QCoreApplication::postEvent(this, new QEvent(RetireEvent()), std::numeric_limits<int>::min());
    }

    bool event(QEvent *event) override
    {
        if (event->type() == RetireEvent()) {
            delete this;   // as Qt's own deferred delete does
            return true;
        }
        return QFileDialog::event(event);
    }

    void accept() override
    {
        for (const QString &file : selectedFiles()) {
            if (QFileInfo::exists(file))
                continue;
            const QByteArray text = (QFileInfo(file).fileName() + "\nFile not found.").toUtf8();
            pm::MessageBoxOver(this, text.constData(), kTitle, MB_OK | MB_ICONEXCLAMATION);
            if (auto *name = findChild<QLineEdit *>("fileNameEdit")) {
                name->setFocus(Qt::OtherFocusReason);
                name->selectAll();
            }
            return;
        }
        QFileDialog::accept();   // also steps into a directory that was named
    }

private:
    static QEvent::Type RetireEvent()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
};

// The dialog of the Open in progress, made for it, and the one of the last
// Open until it is destroyed (see Retire). Measured over 500 Opens on an X
// server, one dialog kept and shown again grew resident memory steadily
// (about 25 KiB every 20 Opens), a new one for each Open less than half as
// much. Should the application end during an Open, the dialogs go with it.
QPointer<OpenDialog> theDialog;
QPointer<OpenDialog> endedDialog;
bool dropRegistered = false;   // with the application, for its destruction

void DropDialog()
{
    delete theDialog.data();
    delete endedDialog.data();
    dropRegistered = false;
}

OpenDialog *MakeDialog()
{
    // The last dialog's state is written before this one reads it.
    delete endedDialog.data();
    theDialog = new OpenDialog;
    theDialog->setWindowTitle(kTitle);
    // The program only reads files: no new folders, no renaming or deleting
    // from the dialog (whose confirmations would also run a Qt exec()).
    theDialog->setOption(QFileDialog::ReadOnly);
    theDialog->setFileMode(QFileDialog::ExistingFile);
    theDialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The file views' menu (show hidden files; rename and delete, which are
    // off anyway) runs a Qt exec(), which would stop the queue: they have none.
    for (QAbstractItemView *view : theDialog->findChildren<QAbstractItemView *>())
        view->setContextMenuPolicy(Qt::PreventContextMenu);
    // Names complete in the name box itself, not in a list that pops up
    // over the dialog and takes the keyboard while the user types on.
    if (auto *name = theDialog->findChild<QLineEdit *>("fileNameEdit"); name && name->completer())
        name->completer()->setCompletionMode(QCompleter::InlineCompletion);
    if (!dropRegistered)
        qAddPostRoutine(DropDialog);
    dropRegistered = true;
    return theDialog;
}

// The system's maximum path length, terminator included.
size_t MaxPathLength()
{
    USHORT cb = 0;
    if (DosQSysInfo(QSV_MAX_PATH_LENGTH, reinterpret_cast<PBYTE>(&cb), sizeof cb) != 0)
        return 0;
    return cb;
}

// The owner's top-level window, which the dialog is centred on and which
// stops taking input while it is open; nullptr for the desktop.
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

    QWidget *owner = OwnerWindow(hwndOwner);
    QPointer<OpenDialog> dialog = MakeDialog();
    const QString filter = pszFilter && *pszFilter ? QString::fromUtf8(pszFilter) : QStringLiteral("*");
    dialog->setNameFilter(filter);   // Qt's dialog matches names without regard to case
    dialog->setDirectory(QDir::currentPath());
    if (owner)
        dialog->move(owner->frameGeometry().center() - dialog->rect().center());

    bool done = false;
    bool accepted = false;
    const QMetaObject::Connection finishing = QObject::connect(dialog, &QDialog::finished, [&](int result) {
        done = true;
        accepted = result == QDialog::Accepted;
    });
    // No window of the program takes input while the dialog is open, whichever
    // window owns it: the viewer hands it the desktop. A WM_QUIT ends the wait
    // too; it stays queued for the program's loop.
    const bool finished = pm::RunModal(dialog, owner, pm::ModalScope::Program,
                                       [&] { return done || !dialog; });
    QObject::disconnect(finishing);

    QString path;
    if (finished && accepted && dialog && !dialog->selectedFiles().isEmpty())
        path = QFileInfo(dialog->selectedFiles().front()).absoluteFilePath();
    if (dialog) {
        endedDialog = dialog.data();
        dialog->Retire();
    }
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
