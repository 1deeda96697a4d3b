// Working on many inputs at once, handing the results on in input order.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Calls work(k) for k = 0 to count - 1 on up to `jobs` threads, and
// finish(k, result) on the calling thread for each k in turn, as soon as
// result k and all before it are ready.  At most a few results a thread
// that heavy(result) says hold much memory, and a few dozen a thread in
// all, wait for finish, so that a long batch does not pile up in memory
// while one slow input holds up the rest.  work must not throw.  Signals from outside (an interrupt, a termination) reach the
// calling thread only, so that a handler never runs beside what finish does
// on it, such as putting an output file in place by way of a temporary one.
// Where not every thread can be started (no room for their stacks under a
// limit on the address space, a limit on processes), those that started
// leave before taking any work, giving back what they can, and the calling
// thread does it all alone: the threads made would have left the work no
// room of its own.
template <class Result, class Work, class Finish, class Heavy>
void RunInOrder(std::size_t count, int jobs, Work work, Finish finish, Heavy heavy)
{
    const std::size_t threads = std::min<std::size_t>(count, jobs > 0 ? static_cast<std::size_t>(jobs) : 1);
    auto alone = [&] {
        for (std::size_t k = 0; k < count; ++k) {
            Result result = work(k);
            finish(k, result);
        }
    };
    if (threads <= 1) {
        alone();
        return;
    }

    const std::size_t window = 64 * threads, heavyWindow = 4 * threads;
    constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
    std::mutex lock;
    // Each side is woken only when the other has what it waits for: the
    // calling thread by the result it waits for, a worker by room in the
    // window.  (Waking every thread at every result costs more than a cheap
    // input's work.)
    std::condition_variable resultReady, roomMade;
    std::vector<std::optional<Result>> results(count);
    std::size_t next = 0, finished = 0, awaited = kNobody, workersWaiting = 0, heavyWaiting = 0;
    bool starting = true, abandoned = false;   // the pool is being made; it could not be

    auto worker = [&] {
        sigset_t outside;
        sigfillset(&outside);
        for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            sigdelset(&outside, own);   // raised by the thread itself
        pthread_sigmask(SIG_BLOCK, &outside, nullptr);
        for (;;) {
            std::size_t k;
            {
                std::unique_lock<std::mutex> held(lock);
                while (starting || (next < count && (next >= finished + window || heavyWaiting >= heavyWindow))) {
                    ++workersWaiting;
                    roomMade.wait(held);
                    --workersWaiting;
                }
                if (abandoned || next >= count)
                    return;
                k = next++;
            }
            Result result = work(k);
            const bool weighs = heavy(result);
            bool wake;
            {
                std::lock_guard<std::mutex> held(lock);
                results[k] = std::move(result);
                heavyWaiting += weighs;
                wake = awaited == k;
            }
            if (wake)
                resultReady.notify_one();
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back(worker);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    {
        std::lock_guard<std::mutex> held(lock);
        starting = false;
        abandoned = pool.size() < threads;
    }
    roomMade.notify_all();
    if (abandoned) {
        for (std::thread &thread : pool)
            thread.join();
        alone();
        return;
    }

    for (std::size_t k = 0; k < count; ++k) {
        std::unique_lock<std::mutex> held(lock);
        awaited = k;
        resultReady.wait(held, [&] { return results[k].has_value(); });
        awaited = kNobody;
        Result result = std::move(*results[k]);
        results[k].reset();
        finished = k + 1;
        heavyWaiting -= heavy(result);
        const bool wake = workersWaiting > 0;
        held.unlock();
        if (wake)
            roomMade.notify_one();   // one more input may start
        finish(k, result);
    }
    roomMade.notify_all();   // workers still waiting for room find nothing left
    for (std::thread &thread : pool)
        thread.join();
}
