// pelorin-convert: MacPaint pictures to PNG or PBM, their fill patterns, a
// thumbnail, or a description of what a file holds.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <variant>

#include "images.h"
#include "info.h"
#include "options.h"
#include "picturefile.h"
#include "progress.h"
#include "sandbox.h"
#include "text.h"
#include "workers.h"
#include "writers.h"

namespace {

constexpr const char *kProgramName = "pelorin-convert";

// Where the outputs go.
struct OutputPlan {
    enum class Kind { File, Directory, BesideInput, StandardOutput } kind = Kind::BesideInput;
    std::string path;   // the file for File, the directory for Directory
    Format format = Format::Png;
};

// How an input is named in messages.
std::string NameOf(const std::string &input) { return input == "-" ? "standard input" : input; }

// One line of standard error about a file, as other tools write them.
std::string Line(const std::string &file, const std::string &text)
{
    return std::string(kProgramName) + ": " + Printable(file) + ": " + text + "\n";
}

int UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                 Printable(message).c_str(), kProgramName);
    return 2;
}

std::optional<Format> FormatOfExtension(const std::string &path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (extension == ".png")
        return Format::Png;
    if (extension == ".pbm")
        return Format::Pbm;
    return std::nullopt;
}

// Works out where each output goes and in which format; a string is a usage
// error.
std::variant<OutputPlan, std::string> PlanOutputs(const Options &options)
{
    OutputPlan plan;
    const bool fromStandardInput =
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    if (!options.output) {
        // Standard input has no place of its own: like a filter, its output
        // goes to standard output.
        if (fromStandardInput && options.inputs.size() > 1)
            return "standard input (-) among several inputs needs -o DIRECTORY";
        plan.kind = fromStandardInput ? OutputPlan::Kind::StandardOutput : OutputPlan::Kind::BesideInput;
    } else if (*options.output == "-") {
        plan.kind = OutputPlan::Kind::StandardOutput;
    } else if (std::error_code error; std::filesystem::is_directory(*options.output, error)) {
        plan.kind = OutputPlan::Kind::Directory;
        plan.path = *options.output;
    } else if (options.output->ends_with('/')) {
        return *options.output + ": no such directory";
    } else if (options.inputs.size() > 1) {
        return "with several input files, -o must name a directory";
    } else {
        plan.kind = OutputPlan::Kind::File;
        plan.path = *options.output;
    }

    if (options.mode == Mode::Thumbnail) {
        // The desktop picks the thumbnail's name; it is a PNG whatever the name.
        plan.format = Format::Png;
    } else if (options.format) {
        plan.format = *options.format;
    } else if (plan.kind == OutputPlan::Kind::File) {
        std::optional<Format> format = FormatOfExtension(plan.path);
        // A device or pipe (/dev/stdout) has no extension to go by.
        if (!format && std::filesystem::path(plan.path).extension().empty()) {
            std::error_code error;
            if (std::filesystem::exists(plan.path, error) && !std::filesystem::is_regular_file(plan.path, error))
                format = Format::Png;
        }
        if (!format)
            return "cannot tell the format of '" + plan.path + "' from its name; use --format png or --format pbm";
        plan.format = *format;
    }
    return plan;
}

std::string OutputPathFor(const OutputPlan &plan, const std::string &input)
{
    std::filesystem::path source(input == "-" ? "stdin" : input);
    std::filesystem::path name = source.filename();
    name.replace_extension(plan.format == Format::Png ? ".png" : ".pbm");
    switch (plan.kind) {
    case OutputPlan::Kind::File:
        return plan.path;
    case OutputPlan::Kind::Directory:
        return (std::filesystem::path(plan.path) / name).string();
    case OutputPlan::Kind::BesideInput:
        return (source.parent_path() / name).string();
    case OutputPlan::Kind::StandardOutput:
        break;
    }
    return "-";
}

// bits, the decoded picture, is used up: the image is made in its buffer.
Bytes Render(const Options &options, Format format, const unsigned char *header, std::vector<unsigned char> &bits)
{
    switch (options.mode) {
    case Mode::Patterns: {
        BilevelImage patterns = PatternsImage(header);
        return format == Format::Png ? EncodePng(patterns) : EncodePbm(std::move(patterns));
    }
    case Mode::Thumbnail:
        return EncodePng(ThumbnailImage(PictureImage(std::move(bits)), options.thumbnailSize));
    case Mode::Convert:
    case Mode::Info:
        break;
    }
    BilevelImage image = PictureImage(std::move(bits));
    return format == Format::Png ? EncodePng(image) : EncodePbm(std::move(image));
}

// What working on one input gives, before it is handed on in input order:
// the lines for standard error, and the output's bytes (or --info's text)
// unless the output is already written.
struct Outcome {
    std::string messages;
    Bytes data;
    std::string text;
    bool failed = false;
    bool claimed = false;   // the output is this input's to write
    bool written = false;   // it is in place, or failed and said why
};

// Messages go out in input order, between redraws of the progress display.
class Reporter {
public:
    explicit Reporter(const Options &options, std::size_t total)
        : progress_(kProgramName, total,
                    options.progress.value_or(options.verbosity != Options::Verbosity::Quiet && total > 1 &&
                                              ::isatty(STDERR_FILENO)))
    {
    }
    void Say(const std::string &lines)
    {
        if (lines.empty())
            return;
        progress_.Clear();
        std::fputs(lines.c_str(), stderr);
    }
    // Before writing to standard output, which may be the same terminal.
    void Clear() { progress_.Clear(); }
    void Done() { progress_.Advance(); }
    void Finish() { progress_.Finish(); }

private:
    Progress progress_;
};

int Jobs(const Options &options)
{
    if (options.jobs > 0)
        return options.jobs;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        return std::max(1, CPU_COUNT(&cpus));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// Reads one input, strictly or leniently as asked, and renders its output.
Outcome ConvertOne(const Options &options, Format format, const std::string &input)
{
    Outcome outcome;
    const std::string name = NameOf(input);
    PictureFile file = ReadPictureFile(input);
    const unsigned char *header = file.header.data();
    std::vector<unsigned char> *bits = &file.bits;
    LenientPicture lenient;
    if (!file.Decodes()) {
        if (!options.lenient || !file.Readable()) {
            // Say when the other reading would have taken it.
            const bool salvageable = file.Readable() && ReadPictureLeniently(file).reading.Decoded();
            outcome.messages = Line(name, DescribeRefusal(file) + (salvageable ? " (--lenient reads it)" : ""));
            outcome.failed = true;
            return outcome;
        }
        lenient = ReadPictureLeniently(file);
        if (!lenient.reading.Decoded()) {
            outcome.messages = Line(name, DescribeLenientRefusal(file, lenient));
            outcome.failed = true;
            return outcome;
        }
        if (options.verbosity != Options::Verbosity::Quiet)
            for (const std::string &repair : DescribeRepairs(file, lenient))
                outcome.messages += Line(name, "warning: " + repair);
        header = lenient.header.data();
        bits = &lenient.bits;
    }
    outcome.data = Render(options, format, header, *bits);
    if (outcome.data.empty()) {
        outcome.messages += Line(name, "Out of Memory");
        outcome.failed = true;
    }
    return outcome;
}

Outcome DescribeOne(const Options &options, const std::string &input)
{
    Outcome outcome;
    PictureFile file = ReadPictureFile(input);
    if (!file.Readable()) {
        outcome.messages = Line(NameOf(input), DescribeRefusal(file));
        // A catalogue keeps a line for every file it was given.
        if (options.json)
            outcome.text =
                "{\"file\": " + JsonString(input) + ", \"error\": " + JsonString(DescribeRefusal(file)) + "}\n";
        outcome.failed = true;
        return outcome;
    }
    LenientPicture lenient = ReadPictureLeniently(file);
    outcome.text = options.json ? DescribeFileJson(input, file, lenient) : DescribeFile(input, file, lenient);
    outcome.failed = options.lenient ? !lenient.reading.Decoded() : !file.Decodes();
    return outcome;
}

// Runs work on every input k, several at once, and hands each outcome on
// in input order.  Memory is not a concern at any jobs count: only so many
// outcomes wait to be handed on, and fewer that still hold an output's data.
template <class Work, class Finish>
void ForEachInput(const Options &options, Work work, Finish finish)
{
    // One input needs no threads, nor the count of the processors.
    RunInOrder<Outcome>(
        options.inputs.size(), options.inputs.size() > 1 ? Jobs(options) : 1,
        [&](std::size_t k) {
            try {
                return work(k);
            } catch (const std::bad_alloc &) {
                Outcome outcome;
                outcome.messages = Line(NameOf(options.inputs[k]), "Out of Memory");
                outcome.failed = true;
                return outcome;
            }
        },
        finish, [](const Outcome &outcome) { return !outcome.data.empty(); });
}

// What the rest of the run needs of the file system: its input files, and
// for each output the file written into by name (in place, or a device) or
// the folder the new file is made in (the folder of the file a link names).
SandboxAllowance AllowanceFor(const Options &options, const std::vector<std::string> &outputs)
{
    SandboxAllowance allowance;
    std::copy_if(options.inputs.begin(), options.inputs.end(), std::back_inserter(allowance.readFiles),
                 [](const std::string &input) { return input != "-"; });
    std::set<std::string> folders;
    for (const std::string &output : outputs) {
        struct stat status;
        const bool exists = ::stat(output.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode))
            continue;   // refused before anything is opened
        if (exists && (options.inPlace || !S_ISREG(status.st_mode))) {
            allowance.writeFiles.push_back(output);
            continue;
        }
        std::error_code error;
        const std::string folder = FollowLinks(output, error).parent_path().string();
        folders.insert(folder.empty() ? "." : folder);
    }
    allowance.outputFolders.assign(folders.begin(), folders.end());
    return allowance;
}

// Gives up everything but allowance before the first byte of a picture is
// read, and before the worker threads start.
void Confine(const Options &options, const SandboxAllowance &allowance)
{
    SandboxState state;
    state.requested = options.sandbox;
    if (options.sandbox)
        state = ConfineProcess(allowance);
    if (options.verbosity == Options::Verbosity::Verbose)
        std::fputs((std::string(kProgramName) + ": " + state.Describe() + "\n").c_str(), stderr);
}

int RunInfo(const Options &options)
{
    Confine(options, AllowanceFor(options, {}));
    int status = 0;
    bool first = true;
    Reporter reporter(options, options.inputs.size());
    ForEachInput(
        options, [&](std::size_t k) { return DescribeOne(options, options.inputs[k]); },
        [&](std::size_t, Outcome &outcome) {
            reporter.Say(outcome.messages);
            if (!outcome.text.empty()) {
                reporter.Clear();
                if (!first && !options.json)
                    std::fputs("\n", stdout);
                first = false;
                std::fputs(outcome.text.c_str(), stdout);
            }
            if (outcome.failed)
                status = 1;
            reporter.Done();
        });
    reporter.Finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(Line("standard output", "cannot write").c_str(), stderr);
        status = 1;
    }
    return status;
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
#endif
}

int RunConvert(const Options &options, const OutputPlan &plan)
{
    KeepHeapBetweenFiles();
    std::vector<std::string> inputFiles;
    std::copy_if(options.inputs.begin(), options.inputs.end(), std::back_inserter(inputFiles),
                 [](const std::string &input) { return input != "-"; });
    const bool toStandardOutput = plan.kind == OutputPlan::Kind::StandardOutput;
    std::vector<std::string> outputs;
    if (!toStandardOutput)
        for (const std::string &input : options.inputs)
            outputs.push_back(OutputPathFor(plan, input));
    OutputClaims claims(inputFiles, outputs, {options.inPlace, options.noClobber});
    Confine(options, AllowanceFor(options, outputs));

    auto result = [&](std::size_t k, Outcome &outcome, const std::optional<std::string> &failure) {
        if (failure) {
            outcome.messages += Line(toStandardOutput ? "standard output" : outputs[k], *failure);
            outcome.failed = true;
        } else if (options.verbosity == Options::Verbosity::Verbose) {
            outcome.messages += Line(NameOf(options.inputs[k]),
                                     "written to " + (toStandardOutput ? "standard output" : Printable(outputs[k])));
        }
        outcome.written = true;
        outcome.data = Bytes();
    };
    auto claim = [&](std::size_t k, Outcome &outcome) {
        outcome.claimed = true;
        if (std::optional<std::string> refusal = claims.Claim(k)) {
            outcome.messages += Line(outputs[k], *refusal);
            outcome.failed = true;
        }
    };
    // Reading, rendering and writing a new output run in parallel: an
    // output that no earlier input has is claimed at once, and written at
    // once if nothing was at its name, leaving nothing behind even if the
    // program is killed.  What could leave a temporary file (replacing a
    // file, or a file system that needs a named one) is done here in input
    // order, one at a time, as are the claims that hang on earlier ones.
    auto work = [&](std::size_t k) {
        Outcome outcome = ConvertOne(options, plan.format, options.inputs[k]);
        if (outcome.failed || toStandardOutput || !claims.StandsAlone(k))
            return outcome;
        claim(k, outcome);
        std::optional<std::string> failure;
        if (!outcome.failed && !options.inPlace && claims.WriteNew(k, outcome.data, failure))
            result(k, outcome, failure);
        return outcome;
    };

    int status = 0;
    Reporter reporter(options, options.inputs.size());
    auto finish = [&](std::size_t k, Outcome &outcome) {
        if (!outcome.failed && !toStandardOutput && !outcome.claimed)
            claim(k, outcome);
        if (!outcome.failed && !outcome.written) {
            result(k, outcome,
                   toStandardOutput
                       ? WriteStandardOutput(outcome.data)
                       : WriteOutputFile(outputs[k], outcome.data, {options.inPlace, options.noClobber}));
        }
        if (outcome.failed)
            status = 1;
        reporter.Say(outcome.messages);
        reporter.Done();
    };
    ForEachInput(options, work, finish);
    reporter.Finish();
    return status;
}

}   // namespace

int main(int argc, char **argv)
{
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        std::fputs(UsageText(kProgramName).c_str(), stdout);
        return 0;
    case ParsedCommandLine::Action::Version:
        std::printf("%s (Pelorin) %s\n", kProgramName, PELORIN_VERSION);
        return 0;
    case ParsedCommandLine::Action::UsageError:
        return UsageError(parsed.error);
    case ParsedCommandLine::Action::Run:
        break;
    }

    const Options &options = parsed.options;
    if (options.mode == Mode::Info)
        return RunInfo(options);
    std::variant<OutputPlan, std::string> plan = PlanOutputs(options);
    if (const std::string *error = std::get_if<std::string>(&plan))
        return UsageError(*error);
    return RunConvert(options, std::get<OutputPlan>(plan));
}
