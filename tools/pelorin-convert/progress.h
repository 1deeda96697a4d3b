// The progress display of a long batch: one line on standard error, redrawn
// in place, "pelorin-convert: 120/300 files, 40.1 a second, 5 s left".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class Progress {
public:
    Progress(const char *programName, std::size_t total, bool shown);
    ~Progress() { Finish(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // One more file done; redraws at most ten times a second, and for the last.
    void Advance();
    // Takes the line away, so that a message can be written.
    void Clear();
    // Ends the display: on a terminal the line goes, elsewhere it ends with a
    // newline.
    void Finish();

    // The line for done of total files after elapsed seconds.
    static std::string Text(const char *programName, std::size_t done, std::size_t total, double elapsed);

private:
    using Clock = std::chrono::steady_clock;
    const char *programName_;
    std::size_t total_, done_ = 0;
    bool shown_, terminal_, drawn_ = false, finished_ = false;
    Clock::time_point start_, lastDraw_;
};
