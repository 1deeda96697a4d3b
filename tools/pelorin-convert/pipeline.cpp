#include "pipeline.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "progress.h"
#include "workers.h"

namespace {

int Jobs(const Options &options)
{
    if (options.jobs > 0)
        return options.jobs;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        return std::max(1, CPU_COUNT(&cpus));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// A batch frees and takes again about the same few hundred KiB for every
// file; by default the C library hands them back to the system each time
// and the next file faults them in again (a brk and some dozens of page
// faults a file), and buffers over 128 KiB get mappings of their own, made
// and unmade for each.  Kept in the heap, they cost nothing: what one file
// needs at most is what stays, for each thread.  A single file gains the
// system calls.
void KeepHeapBetweenFiles()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Under a limit on the address space, the arena of its own that each
    // thread would take (64 MiB of address space reserved apiece) uses it up
    // long before the pictures do: there, the threads share one.
    struct rlimit space;
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
#endif
}

// One input's way through, on a worker thread.
Outcome RunJob(const Job &job, std::size_t k, Outputs &outputs)
{
    Outcome outcome;
    Delivery delivery(outputs, k, job.source->Name(), outcome);
    // Confined already (Confine): the source opens only what it asked for.
    std::optional<std::string> failure = job.source->Open();
    bool fromImage = false;
    // What a sink that reads no picture is given, for each of thousands of entries.
    Picture unread;
    if (!failure)
        failure = job.source->ForEachEntry([&](Entry &entry) {
            delivery.Begin(entry);
            if (entry.image) {
                fromImage = true;
                if (entry.firstOfImage)
                    for (const std::string &warning : entry.image->warnings)
                        delivery.Warn(warning);
            }
            // A file the container could not give whole is not read at all,
            // unless the sink only tells what it is.
            if (entry.container && !entry.container->problem.empty() && !job.sink->TakesDamaged())
                return delivery.Refuse(entry.container->problem);
            if (!job.sink->ReadsPictures())
                return job.sink->Write(entry, unread, delivery);
            Picture picture = job.reading->Read(entry);
            job.sink->Write(entry, picture, delivery);
        });
    // A disk image's pictures are in place by now, unless one waits for
    // standard output.
    if (fromImage && outcome.data.empty())
        outcome.written = true;
    if (failure)
        job.sink->Unreadable(job.input, *failure, delivery);
    return outcome;
}

// Descriptors kept free when a batch's inputs are opened ahead: the C
// library's, and what each worker holds at once of its output (its file,
// its temporary, its folder) and of an input beyond them.
constexpr rlim_t kDescriptorsKeptFree = 64, kDescriptorsAWorkerKeeps = 4;
// Inputs a thread opens ahead, at the least: more threads than that cost
// more to start than they save.
constexpr std::size_t kInputsAThreadOpens = 64;
// Inputs opened ahead at the most, whatever the limit: each open file holds
// some 250 bytes of the kernel's memory until its input's turn comes.
constexpr std::size_t kMostInputsOpenedEarly = 1 << 18;

// Opens a batch's inputs before the confinement, as a single input is, so
// that it needs no rule for each: looking up each input's path, once for its
// rule and once more to open it, was most of what the confinement cost a
// batch.  The descriptors allowed are raised to the most the process may
// have; inputs beyond them are opened as the batch goes, by their paths.
// The opening is shared by up to `threads` threads, all gone before the
// confinement (which binds the calling thread only); the calling thread
// does `meanwhile` first, before its share.
void OpenInputsEarly(std::vector<Job> &jobs, int threads, const std::function<void()> &meanwhile)
{
    struct rlimit descriptors;
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        meanwhile();
        return;
    }
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            ::getrlimit(RLIMIT_NOFILE, &descriptors);
    }
    const rlim_t keptFree = kDescriptorsKeptFree + kDescriptorsAWorkerKeeps * static_cast<rlim_t>(std::max(threads, 1));
    if (descriptors.rlim_cur <= keptFree) {
        meanwhile();
        return;
    }
    // An input holds two at most: its own and its sidecar's.
    const std::size_t room = std::min<rlim_t>((descriptors.rlim_cur - keptFree) / 2, kMostInputsOpenedEarly);
    const std::size_t count = std::min(jobs.size(), room);
    // The table of descriptors grown to its size at once, while this is the
    // only thread: grown under the threads, each time it doubles the kernel
    // waits for them all to be past any use of the old one.
    const int highest = static_cast<int>(std::min<rlim_t>(2 * count + keptFree, descriptors.rlim_cur - 1));
    for (int standard : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO})
        if (const int top = ::fcntl(standard, F_DUPFD_CLOEXEC, highest); top >= 0) {
            ::close(top);
            break;
        }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> full{false};
    auto open = [&] {
        for (std::size_t k; !full && (k = next++) < count;)
            if (!jobs[k].source->OpenEarly())
                full = true;   // the rest by their paths
    };
    const std::size_t helpers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                      std::max<std::size_t>(1, count / kInputsAThreadOpens)) -
                                1;
    std::vector<std::thread> started;
    {
        // Signals from outside are the calling thread's (see RunInOrder).
        sigset_t outside, before;
        sigfillset(&outside);
        pthread_sigmask(SIG_BLOCK, &outside, &before);
        for (std::size_t k = 0; k < helpers; ++k) {
            try {
                started.emplace_back(open);
            } catch (const std::system_error &) {
                break;   // the calling thread opens the rest
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    meanwhile();
    open();
    for (std::thread &helper : started)
        helper.join();
}

// Gives up all but what the jobs still need (each source's input, each
// output's file or folder) before any byte of an input is read, and before
// the worker threads start: Landlock binds the calling thread and the ones
// it starts afterwards.  -v says what is in force.
void Confine(std::vector<Job> &jobs, const Outputs &outputs)
{
    const Options &options = outputs.options();
    SandboxState state;
    state.requested = options.sandbox;
    if (options.sandbox) {
        // A single input is opened first, its sidecar looked for with it:
        // the confinement then has no path to allow it by, and nothing is
        // looked up twice.  So are a batch's, as far as the descriptors go.
        // The outputs' part of the allowance is made meanwhile.
        SandboxAllowance allowance;
        const auto outputsAllowance = [&] { outputs.AddToAllowance(allowance); };
        if (jobs.size() == 1) {
            jobs.front().source->Open();
            outputsAllowance();
        } else {
            OpenInputsEarly(jobs, Jobs(options), outputsAllowance);
        }
        for (const Job &job : jobs)
            job.source->AddToAllowance(allowance);
        state = ConfineProcess(allowance);
    }
    if (options.verbosity == Options::Verbosity::Verbose)
        std::fputs((std::string(kProgramName) + ": " + state.Describe() + "\n").c_str(), stderr);
}

}   // namespace

int RunJobs(std::vector<Job> &jobs, Outputs &outputs)
{
    const Options &options = outputs.options();
    KeepHeapBetweenFiles();
    Confine(jobs, outputs);
    Progress progress(kProgramName, jobs.size(),
                      options.progress.value_or(options.verbosity != Options::Verbosity::Quiet && jobs.size() > 1 &&
                                                ::isatty(STDERR_FILENO)));
    int status = 0;
    // Memory is not a concern at any jobs count: only so many outcomes wait
    // to be handed on, and fewer that still hold an output's data.  One
    // input needs no threads, nor the count of the processors.
    RunInOrder<Outcome>(
        jobs.size(), jobs.size() > 1 ? Jobs(options) : 1,
        [&](std::size_t k) {
            try {
                return RunJob(jobs[k], k, outputs);
            } catch (const std::bad_alloc &) {
                Outcome outcome;
                outcome.messages = MessageLine(jobs[k].source->Name(), "Out of Memory");
                outcome.failed = true;
                return outcome;
            }
        },
        [&](std::size_t k, Outcome &outcome) {
            outputs.Finish(k, outcome, progress);
            if (outcome.failed)
                status = 1;
            progress.Advance();
        },
        [](const Outcome &outcome) { return !outcome.data.empty(); });
    progress.Finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(MessageLine("standard output", "cannot write").c_str(), stderr);
        status = 1;
    }
    return status;
}
