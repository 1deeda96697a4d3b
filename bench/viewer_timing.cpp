// Times the viewer in process, on whatever Qt platform is chosen
// (bench/run.sh picks offscreen):
//
//   viewer_timing open FILE [N]   Return in the Open dialog → the client's
//                                 paint of the picture done, N times; the
//                                 median in ms, and the resident memory
//                                 once the last picture is painted
//   viewer_timing start           main → the client's first paint done, and
//                                 the resident memory then
//   viewer_timing bare [WxH]      the same for a bare Qt window with a menu
//                                 bar, the yardstick for the two above: of
//                                 Qt's own size, or of W x H (the size that
//                                 start prints for the viewer's window)
//
// Prints "name value" lines.  Start-up runs one process each, so run.sh
// starts this program again for every measurement of it.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "viewer/viewer.h"

namespace {

QElapsedTimer g_clock;   // from main
QWidget *g_watched = nullptr;   // nullptr: the viewer's client
std::vector<double> g_paintsDone;   // ms from g_clock

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Delivers the paint itself, so that the time taken is that of the paint done.
class PaintTimer : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *target = g_watched ? g_watched : harness::Client();
        if (event->type() != QEvent::Paint || watched != target)
            return false;
        static_cast<QObject *>(watched)->event(event);
        g_paintsDone.push_back(g_clock.nsecsElapsed() / 1e6);
        return true;
    }
};

void InstallPaintTimer()
{
    qApp->installEventFilter(new PaintTimer);
}
Q_COREAPP_STARTUP_FUNCTION(InstallPaintTimer)

int Open(const QString &path, int times)
{
    std::vector<double> took;
    long shownKiB = -1;
    steps::Scenario s;
    harness::StartUp(s);
    for (int k = 0; k < times; ++k) {
        auto *returnAt = new double(0);
        auto *paintsBefore = new std::size_t(0);
        harness::ChooseMenu(s, "&File", "&Open...\t");
        s.waitFor("the file dialog", [] { return steps::findTopLevel<QFileDialog>() != nullptr; },
                  [path, returnAt, paintsBefore] {
                      auto *edit = steps::findTopLevel<QFileDialog>()->findChild<QLineEdit *>("fileNameEdit");
                      edit->setText(path);
                      *paintsBefore = g_paintsDone.size();
                      *returnAt = g_clock.nsecsElapsed() / 1e6;
                      QTest::keyClick(edit, Qt::Key_Return);
                  });
        s.waitFor("the picture painted", [paintsBefore] { return fPicture == 1 && g_paintsDone.size() > *paintsBefore; },
                  [&took, &shownKiB, returnAt, paintsBefore] {
                      took.push_back(g_paintsDone[*paintsBefore] - *returnAt);
                      shownKiB = ResidentKiB();
                      delete returnAt;
                      delete paintsBefore;
                  });
    }
    harness::PressF3(s);
    s.start();
    harness::RunPelorin();
    harness::ReleaseLoadedPicture();
    if (!s.finished() || took.empty()) {
        std::fprintf(stderr, "viewer_timing: %s\n", qPrintable(s.failure()));
        return 1;
    }
    std::sort(took.begin(), took.end());
    std::printf("open_to_paint_ms %.3f\nshown_rss_kib %ld\n", took[took.size() / 2], shownKiB);
    return 0;
}

int Start()
{
    steps::Scenario s;
    s.onTimeout(harness::Unwind);
    s.waitFor("the first paint", [] { return !g_paintsDone.empty(); }, [] {
        std::printf("start_to_paint_ms %.3f\nstart_rss_kib %ld\n", g_paintsDone.front(), ResidentKiB());
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isWindow())
                std::printf("window_width %d\nwindow_height %d\n", top->width(), top->height());
    });
    harness::PressF3(s);
    s.start();
    harness::RunPelorin();
    return s.finished() ? 0 : 1;
}

int Bare(int argc, char **argv, QSize size)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (size.isValid())
        window.resize(size);
    for (const char *title : {"&File", "&Show", "E&xit"})
        window.menuBar()->addMenu(title)->addAction("Item");
    auto *central = new QWidget;
    central->setAutoFillBackground(true);
    window.setCentralWidget(central);
    g_watched = central;
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (g_paintsDone.empty())
            return;
        std::printf("start_to_paint_ms %.3f\nstart_rss_kib %ld\n", g_paintsDone.front(), ResidentKiB());
        app.quit();
    });
    poll.start(steps::kPollMs);
    return app.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0) {
        QApplication app(argc, argv);
        return Open(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 15);
    }
    if (argc == 2 && std::strcmp(argv[1], "start") == 0) {
        // The program finds this application and runs in it, as in the tests.
        QApplication app(argc, argv);
        return Start();
    }
    int width = 0, height = 0;
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0)
        return Bare(argc, argv, QSize());
    if (argc == 3 && std::strcmp(argv[1], "bare") == 0 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2)
        return Bare(argc, argv, QSize(width, height));
    std::fprintf(stderr, "usage: %s open FILE [N] | start | bare [WxH]\n", argv[0]);
    return 2;
}
