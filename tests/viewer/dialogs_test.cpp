// The Patterns and About dialogs, run from the program's own menu and keys.
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "picture/macpaint.h"
#include "pm/pmmodal.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

using namespace harness;

// Drives the viewer from start-up to exit with scripted steps and judges its two dialogs by what
// they draw, where they stand and whether they block the main window. A test queues its steps on a
// Scenario, starts it and calls RunPelorin, whose loop carries them out. The steps store what they
// see in local variables, and the checks follow once the program has returned. Those variables
// must therefore outlive RunPelorin, and a script must contain something that ends the program.
// The loaded picture is global state shared by the tests, so it is released after each one.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function, and after each data row of one that has rows,
    // even when a check in it failed.
    void cleanup()
    {
        ReleaseLoadedPicture();
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    // The boxes, the place, Escape ignored, Ok closing, and the main window
    // working all the while.
    void patterns()
    {
        // Decoded apart from the program, so that the dialog's drawing is compared with the file's
        // header and not with the program's own copy of it.
        const Picture pic = Decode(Sample("patterns.mac"));
        // An empty decode would leave no meaningful header to compare with, so the test stops
        // before the program is started.
        QVERIFY(!pic.bits.empty());
        // The starting values are ones the final checks reject, so a step that never ran cannot
        // pass for a good result.
        QString diff = "not compared";
        QRect geometry, screen;
        bool openAfterEscape = false, frameEnabled = false;
        SHORT posWhileOpen = -1;
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Patterns\t");
        // The place and the drawing are taken while the dialog is up, because by the time the
        // checks run it has been closed.
        s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); }, [&] {
            QDialog *d = OnlyDialog(kPatternsSize);
            geometry = d->frameGeometry();
            screen = d->screen()->geometry();
            diff = ComparePatterns(d->grab().toImage(), pic.head.data());
        });
        s.then("Escape", [] { QTest::keyClick(OnlyDialog(kPatternsSize)->windowHandle(), Qt::Key_Escape); });
        // The messages that Escape may have caused are handled first; otherwise the next step
        // could find the dialog open merely because its closing was still pending.
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.then("still open", [&] { openAfterEscape = OnlyDialog(kPatternsSize) != nullptr; });
        // The last key went to the dialog, so the frame is made active before it is sent one.
        Activate(s);
        s.then("scroll the main window", [&] {
            frameEnabled = Frame()->isEnabled();
            QTest::keyClick(Frame()->windowHandle(), Qt::Key_Down);
        });
        // One Down key moves the vertical position from 0 to 1, which shows that the frame still
        // takes input beside the open dialog.
        s.waitFor("the main window scrolled", [] { return ScrollPos(FID_VERTSCROLL) == 1; },
                  [&] { posWhileOpen = ScrollPos(FID_VERTSCROLL); });
        s.then("Ok", [] { QTest::mouseClick(OkButton(OnlyDialog(kPatternsSize)), Qt::LeftButton); });
        s.waitFor("the dialog gone", [] { return Dialogs(kPatternsSize).isEmpty(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        // Checked ahead of the results: if the script stopped halfway, its failure text explains
        // more than a variable still at its starting value.
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // At the lower-left corner of the screen.
        QCOMPARE(geometry.bottomLeft(), screen.bottomLeft());
        QVERIFY(openAfterEscape);
        QVERIFY(frameEnabled);
        QCOMPARE(posWhileOpen, SHORT(1));
    }

    // Two Patterns dialogs at once, each with the patterns of the file that
    // was loaded when it opened, and the first still drawing its own after
    // the second is gone.
    void twoPatternDialogs()
    {
        // The second file: a sample with every pattern byte inverted.
        std::vector<unsigned char> bytes = ReadFileBytes(Sample("shapes.mac"));
        // The operator ~ widens the byte to int, so the cast brings it back to eight bits: 0xF0
        // becomes 0xFFFFFF0F and is stored as 0x0F.
        for (int i = kMacPatternsOffset; i < kMacPatternsOffset + kMacPatternCount * kMacPatternBytes; ++i)
            bytes[i] = static_cast<unsigned char>(~bytes[i]);
        const QString secondPath = WriteTempFile("inverted-patterns.mac", bytes);
        const Picture first = Decode(Sample("patterns.mac"));
        const Picture second = Decode(secondPath);
        // The two files must differ in their patterns, or a dialog that drew the other file's
        // patterns would go unnoticed.
        QVERIFY(std::memcmp(first.head.data() + kMacPatternsOffset, second.head.data() + kMacPatternsOffset,
                            kMacPatternCount * kMacPatternBytes) != 0);
        // A QPointer turns null when its dialog is deleted, so later steps can ask about a closed
        // dialog without touching freed memory.
        QPointer<QDialog> dialogA, dialogB;
        QStringList diffs;
        // Collects differences under a label instead of stopping at the first, so one run reports
        // on both dialogs. A null dialog counts as a difference too.
        auto check = [&diffs](const char *what, QDialog *d, const Picture &pic) {
            QString diff = d ? ComparePatterns(d->grab().toImage(), pic.head.data()) : "no dialog";
            if (!diff.isEmpty())
                diffs << QString("%1: %2").arg(what, diff);
        };
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the first picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Patterns\t");
        s.waitFor("dialog A", [] { return OnlyDialog(kPatternsSize); },
                  [&] { dialogA = OnlyDialog(kPatternsSize); });
        OpenFile(s, secondPath);
        s.waitFor("the second picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Patterns\t");
        // Both dialogs have the same size, so B is found as the one that is not A, whatever order
        // the list has.
        s.waitFor("dialog B", [] { return Dialogs(kPatternsSize).size() == 2; }, [&] {
            for (QDialog *d : Dialogs(kPatternsSize))
                if (d != dialogA)
                    dialogB = d;
            // A is drawn again after the second file was loaded; it matches only if it does not
            // draw from the header of the picture now loaded.
            check("A beside B", dialogA, first);
            check("B", dialogB, second);
        });
        s.then("Ok on B", [&] { QTest::mouseClick(OkButton(dialogB), Qt::LeftButton); });
        // Closing may delete the dialog or only hide it, and either counts as gone. A is then
        // drawn once more, in case B's end took away something A relies on.
        s.waitFor("B gone", [&] { return dialogB.isNull() || !dialogB->isVisible(); },
                  [&] { check("A after B", dialogA, first); });
        s.then("Ok on A", [&] { QTest::mouseClick(OkButton(dialogA), Qt::LeftButton); });
        s.waitFor("A gone", [] { return Dialogs(kPatternsSize).isEmpty(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join("\n")));
    }

    // The Patterns dialog holds nothing up: F3 on the main window ends the
    // program while it is open, and it goes with the rest.
    void exitWhilePatternsOpen()
    {
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Patterns\t");
        s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); });
        // No step closes the dialog first, so RunPelorin returning 0 shows that an open Patterns
        // dialog does not keep the loop alive.
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(Dialogs(kPatternsSize).isEmpty());
    }

    // Closing the main window while About is open: the title bar's close
    // button does nothing while About blocks the frame, which works again
    // once About is gone; a WM_CLOSE that reaches the client all the same
    // (as from the task list) ends About's loop and the program, cleanly.
    void closeWhileAboutOpen_data()
    {
        QTest::addColumn<bool>("postedToClient");
        QTest::newRow("the close button") << false;
        QTest::newRow("WM_CLOSE to the client") << true;
    }

    // Neither row needs F3. The posted WM_CLOSE ends the program at once, while the close button's
    // row closes About first and then closes the frame a second time.
    void closeWhileAboutOpen()
    {
        QFETCH(bool, postedToClient);
        bool aboutStayed = false, frameStayed = false, frameActiveAfter = false;
        steps::Scenario s;
        StartUp(s);
        s.then("Ctrl+A", [] { QTest::keyClick(Frame()->windowHandle(), Qt::Key_A, Qt::ControlModifier); });
        // The close is requested as soon as About is seen. The posted message goes to the client's
        // queue and not through the frame's window, so the blocking of the frame does not hold it
        // back.
        s.waitFor("the About dialog", [] { return OnlyDialog(kAboutSize); }, [postedToClient] {
            if (postedToClient)
                WinPostMsg(hWndClient, WM_CLOSE, 0, 0);
            else
                Frame()->windowHandle()->close();
        });
        // Only the close button's row has these steps; in the other the program is already ending,
        // and they would wait for windows that are gone.
        if (!postedToClient) {
            s.then("settle", [] { pm::DispatchPendingMessages(); });
            s.then("still there", [&] {
                aboutStayed = OnlyDialog(kAboutSize) != nullptr;
                frameStayed = Frame() && Frame()->isVisible();
                QTest::keyClick(OnlyDialog(kAboutSize)->windowHandle(), Qt::Key_Return);
            });
            // Being rid of About is not enough: the second close is sent only once the frame is
            // active again, and this time it must end the program.
            s.waitFor("About gone, the frame active", [] { return Dialogs(kAboutSize).isEmpty() && FrameActive(); },
                      [&] {
                          frameActiveAfter = true;
                          Frame()->windowHandle()->close();
                      });
        }
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(Dialogs(kAboutSize).isEmpty());
        QVERIFY(!Frame());
        // The posted row leaves these three at false because its script never sets them.
        if (!postedToClient) {
            QVERIFY(aboutStayed);
            QVERIFY(frameStayed);
            QVERIFY(frameActiveAfter);
        }
    }

    // Filename with a length byte of 255 reads past the name field into the
    // patterns, and must leave them as the file has them.
    void patternsAfterLongFilename()
    {
        QString name;
        // The name is read from offset 2, so a length of 255 reaches through offset 256 of the
        // header.
        const QString path = WriteLongestName(&name);
        const std::vector<unsigned char> file = ReadFileBytes(path);
        QString diff = "not compared";
        MessageSeen seen;
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, path);
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Filename\t");
        ReadMessageBox(s, &seen);
        // The order matters: Filename must have run before the patterns are drawn, or damage done
        // by reading the name could not show.
        ChooseMenu(s, "&Show", "&Patterns\t");
        // Compared with the bytes read from the file before the program started, which nothing in
        // the program can have changed.
        s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); },
                  [&] { diff = ComparePatterns(OnlyDialog(kPatternsSize)->grab().toImage(), file.data()); });
        s.then("Ok", [] { QTest::mouseClick(OkButton(OnlyDialog(kPatternsSize)), Qt::LeftButton); });
        s.waitFor("the dialog gone", [] { return Dialogs(kPatternsSize).isEmpty(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(seen.text, name);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The test matches these words exactly and has a fallback for others: an openWith other than
    // "Ctrl+A" uses the menu, and a closeWith other than "Ok" or "Escape" presses Return. A
    // misspelt word would thus quietly run another case.
    void about_data()
    {
        QTest::addColumn<QString>("openWith");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QString>("closeWith");
        QTest::newRow("Ctrl+A without a picture, Escape") << "Ctrl+A" << false << "Escape";
        QTest::newRow("Ctrl+A without a picture, Ok") << "Ctrl+A" << false << "Ok";
        QTest::newRow("Ctrl+A with a picture, Escape") << "Ctrl+A" << true << "Escape";
        QTest::newRow("Ctrl+A with a picture, Enter") << "Ctrl+A" << true << "Enter";
        QTest::newRow("menu, Ok") << "menu" << false << "Ok";
    }

    // Its texts and icon, the main window blocked while it is open, and each
    // way of closing it.
    void about()
    {
        QFETCH(QString, openWith);
        QFETCH(bool, withPicture);
        QFETCH(QString, closeWith);
        QStringList texts;
        QString iconDiff = "not compared";
        // Each starts at the opposite of what is expected, so the steps must really set them.
        bool frameEnabled = true, menuOpened = true, frameEnabledAfter = false;
        steps::Scenario s;
        StartUp(s);
        if (withPicture) {
            OpenFile(s, Sample("cafe.mac"));
            s.waitFor("the picture", [] { return fPicture == 1; });
            Activate(s);
        }
        if (openWith == "Ctrl+A")
            s.then("Ctrl+A", [] { QTest::keyClick(Frame()->windowHandle(), Qt::Key_A, Qt::ControlModifier); });
        else
            ChooseMenu(s, "&File", "&About\t^A");
        s.waitFor("the About dialog", [] { return OnlyDialog(kAboutSize); }, [&] {
            QDialog *d = OnlyDialog(kAboutSize);
            QList<QLabel *> labels = d->findChildren<QLabel *>();
            // Qt lists children in the order they were made, so they are sorted from top to bottom
            // to match the expected texts.
            std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
            for (QLabel *l : labels)
                texts << l->text();
            // The icon at (6, 44) dialog units, its own 32 x 32 pels: what
            // it shows must be the frame's icon wherever that is opaque.
            QWidget *icon = nullptr;
            // The icon is found by elimination, as the direct child that is neither a label nor a
            // button. Another plain widget in the dialog could be taken for it.
            for (QWidget *w : d->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (!qobject_cast<QLabel *>(w) && !qobject_cast<QPushButton *>(w))
                    icon = w;
            QImage frameIcon = Frame()->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
            // Dialog units count from the lower left and are two pels each here, so (6, 44) is 12
            // across and 88 up. Qt counts from the top, hence height less 88 less the icon's 32:
            // in a dialog 200 pels high the top would be at 80.
            if (!icon || icon->geometry() != QRect(12, kAboutSize.height() - 88 - 32, 32, 32)) {
                iconDiff = "no icon at its place";
            } else {
                QImage shown = icon->grab().toImage().convertToFormat(QImage::Format_RGB32);
                iconDiff.clear();
                int opaque = 0;
                // Pels that are not fully opaque are passed over, since the dialog's background
                // shows through them. The inner break leaves only the row; the outer condition
                // then ends the search at the first difference.
                for (int y = 0; y < 32 && iconDiff.isEmpty(); ++y)
                    for (int x = 0; x < 32; ++x)
                        if (qAlpha(frameIcon.pixel(x, y)) == 255) {
                            ++opaque;
                            if (shown.pixel(x, y) != (frameIcon.pixel(x, y) | 0xFF000000)) {
                                iconDiff = QString("icon pel (%1, %2) differs").arg(x).arg(y);
                                break;
                            }
                        }
                // An icon without opaque pels would pass with nothing compared, so that counts as
                // a failure.
                if (opaque == 0)
                    iconDiff = "the frame's icon is empty";
            }
            frameEnabled = Frame()->isEnabled();
            // A click on the frame's menu bar, as the user would make it.
            QPoint file = MenuBar()->actionGeometry(BarItem("&File")).center();
            // Sent to the frame's window and not straight to the menu bar widget, so that it meets
            // the modal blocking a real click would.
            QTest::mouseClick(Frame()->windowHandle(), Qt::LeftButton, {}, MenuBar()->mapTo(Frame(), file));
        });
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        // Whether the menu opened is read after the settling step, when the click has had its
        // effect, and before About closes and unblocks the frame.
        s.then("close it", [&, closeWith] {
            menuOpened = BarItem("&File")->menu()->isVisible();
            QDialog *d = OnlyDialog(kAboutSize);
            if (closeWith == "Ok")
                QTest::mouseClick(OkButton(d), Qt::LeftButton);
            else
                QTest::keyClick(d->windowHandle(), closeWith == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
        });
        s.waitFor("the dialog gone", [] { return Dialogs(kAboutSize).isEmpty(); },
                  [&] { frameEnabledAfter = Frame()->isEnabled(); });
        // This also needs the frame to take keys again; were it still blocked, the program would
        // not end here.
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(texts, QStringList({"Pelorin", "OS/2 MacPaint viewer", "Version 1.00", "written by",
                                     "the Pelorin developers"}));
        QVERIFY2(iconDiff.isEmpty(), qPrintable(iconDiff));
        QVERIFY(!frameEnabled);
        QVERIFY(!menuOpened);
        QVERIFY(frameEnabledAfter);
    }
};

// Supplies main with a QApplication and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
