#include "progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(const char *programName, std::size_t total, bool shown)
    // Whether standard error is a terminal matters only to a display shown.
    : programName_(programName), total_(total), shown_(shown), terminal_(shown && ::isatty(STDERR_FILENO)),
      start_(Clock::now())
{
}

std::string Progress::Text(const char *programName, std::size_t done, std::size_t total, double elapsed)
{
    char text[160];
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    if (rate > 0 && done < total) {
        // Rounded half up by hand: lround would load the maths library for
        // this alone at every start.
        const long left = static_cast<long>(static_cast<double>(total - done) / rate + 0.5);
        std::snprintf(text, sizeof text, "%s: %zu/%zu files, %.1f a second, %ld s left", programName, done, total,
                      rate, left);
    } else {
        std::snprintf(text, sizeof text, "%s: %zu/%zu files", programName, done, total);
    }
    return text;
}

void Progress::Advance()
{
    ++done_;
    if (!shown_ || finished_)
        return;
    const Clock::time_point now = Clock::now();
    if (done_ > 1 && done_ < total_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // On a terminal the line is redrawn in place; elsewhere each state is a
    // line of its own.
    std::string line = Text(programName_, done_, total_, elapsed);
    std::fputs(terminal_ ? ("\r\033[K" + line).c_str() : (line + "\n").c_str(), stderr);
    std::fflush(stderr);
    drawn_ = terminal_;
}

void Progress::Clear()
{
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

void Progress::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    Clear();
}
