// Working on many inputs at once, handing the results on in input order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Calls work(k) for k = 0 to count - 1 on up to `jobs` threads, and
// finish(k, result) on the calling thread for each k in turn, as soon as
// result k and all before it are ready.  At most a few results a thread wait
// for finish, so a long batch does not pile up in memory.  work must not
// throw.
template <class Result, class Work, class Finish>
void RunInOrder(std::size_t count, int jobs, Work work, Finish finish)
{
    const std::size_t threads = std::min<std::size_t>(count, jobs > 0 ? static_cast<std::size_t>(jobs) : 1);
    if (threads <= 1) {
        for (std::size_t k = 0; k < count; ++k) {
            Result result = work(k);
            finish(k, result);
        }
        return;
    }

    const std::size_t window = 4 * threads;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results(count);
    std::size_t next = 0, finished = 0;

    auto worker = [&] {
        for (;;) {
            std::size_t k;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return next >= count || next < finished + window; });
                if (next >= count)
                    return;
                k = next++;
            }
            Result result = work(k);
            {
                std::lock_guard<std::mutex> held(lock);
                results[k] = std::move(result);
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    for (std::size_t k = 0; k < count; ++k) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return results[k].has_value(); });
        Result result = std::move(*results[k]);
        results[k].reset();
        finished = k + 1;
        held.unlock();
        changed.notify_all();
        finish(k, result);
    }
    for (std::thread &thread : pool)
        thread.join();
}

// Lets the work of item k through only after that of every item before it:
// for the one step of a parallel job whose order matters.
class InOrderGate {
public:
    // Runs step once items 0 to k - 1 have had theirs; the next item's turn
    // comes when it returns or throws.  Every item must pass exactly once.
    template <class Step>
    void Through(std::size_t k, Step step)
    {
        std::unique_lock<std::mutex> held(lock_);
        turn_.wait(held, [&] { return next_ == k; });
        try {
            step();
        } catch (...) {
            Advance();
            throw;
        }
        Advance();
    }

private:
    void Advance()
    {
        ++next_;
        turn_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
};
