// pelorin-convert: MacPaint pictures to PNG or PBM, their fill patterns, a
// thumbnail, or a description of what a file holds; and MacPaint files
// written from MacPaint, PNG, JPEG and netpbm pictures.  Here the command line
// becomes jobs, a source, a reading and a sink for each input (pipeline.h).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "escape.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"

namespace {

constexpr char kVersionText[] = "pelorin-convert (Pelorin) " PELORIN_VERSION "\n";
static_assert(std::string_view(kVersionText).starts_with(kProgramName));

// Prints what --help or --version asks for, in one write and without a
// stream (a stream's buffer would be the run's one allocation): the exit
// status, 1 where standard output cannot take it.
int PrintText(std::string_view text)
{
    if (std::optional<std::string> failure = WriteStandardOutput(text)) {
        std::fputs(MessageLine("standard output", *failure).c_str(), stderr);
        return 1;
    }
    return 0;
}

int UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                 Printable(message).c_str(), kProgramName);
    return 2;
}

// The 38 patterns of the picture that --patterns-from names, read at
// start-up the way the run reads its inputs; the reason it cannot be.
std::variant<MacPaintSink::Patterns, std::string> PatternsFrom(const std::string &path, const Reading &reading)
{
    std::unique_ptr<Source> source = MakeSource(path);
    std::optional<std::string> failure = source->Open();
    std::optional<MacPaintSink::Patterns> patterns;
    if (!failure)
        failure = source->ForEachEntry([&](Entry &entry) {
            if (patterns || failure)
                return;
            Picture picture = reading.Read(entry);
            if (!picture.Read()) {
                failure = picture.refusal;
                return;
            }
            patterns.emplace();
            std::copy_n(picture.header.begin() + kMacPatternsOffset, patterns->size(), patterns->begin());
        });
    if (failure || !patterns)
        return MessageLine(source->Name(), "--patterns-from: " + failure.value_or("no picture"));
    return *patterns;
}

std::unique_ptr<Sink> SinkFor(const Options &options, Format format,
                              const std::optional<MacPaintSink::Patterns> &patterns)
{
    switch (options.mode) {
    case Mode::Info:
        return std::make_unique<InfoSink>(options.json, options.lenient);
    case Mode::List:
        return std::make_unique<ListSink>(options.json);
    case Mode::Patterns:
        return std::make_unique<PatternsSink>();
    case Mode::Thumbnail:
        return std::make_unique<ThumbnailSink>(options.thumbnailSize);
    case Mode::Convert:
        break;
    }
    if (format == Format::MacPaint)
        return std::make_unique<MacPaintSink>(options.wrapper, patterns);
    return std::make_unique<PictureSink>();
}

}   // namespace

int main(int argc, char **argv)
{
    ParsedCommandLine parsed = ParseCommandLine(argc, argv, ::isatty(STDIN_FILENO));
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        return PrintText(UsageText(kProgramName));
    case ParsedCommandLine::Action::Version:
        return PrintText(kVersionText);
    case ParsedCommandLine::Action::UsageError:
        return UsageError(parsed.error);
    case ParsedCommandLine::Action::Run:
        break;
    }

    const Options &options = parsed.options;
    std::variant<OutputPlan, std::string> plan = PlanOutputs(options);
    if (const std::string *error = std::get_if<std::string>(&plan))
        return UsageError(*error);

    // --info describes how both readings take a file: the lenient reading
    // carries the viewer's verdict too.
    const StrictMacPaintReading strict;
    const LenientMacPaintReading lenient;
    const Reading &reading = options.lenient || options.mode == Mode::Info ? static_cast<const Reading &>(lenient)
                                                                          : strict;
    // Pictures of other formats are read only to be made MacPaint files:
    // only then is the module that reads them loaded.  Nor is local time
    // needed elsewhere: a MacPaint file keeps its dates in it, and its
    // rules are read now, as the confinement will keep them out of reach.
    ImageReading images(reading, options.placement, options.dither);
    if (options.mode == Mode::Convert && std::get<OutputPlan>(plan).format == Format::MacPaint) {
        images.LoadModule();
        tzset();
    }
    const Reading &inputReading = options.mode == Mode::Convert ? static_cast<const Reading &>(images) : reading;

    std::optional<MacPaintSink::Patterns> patterns;
    if (options.patternsFrom) {
        std::variant<MacPaintSink::Patterns, std::string> read = PatternsFrom(*options.patternsFrom, reading);
        if (const std::string *error = std::get_if<std::string>(&read)) {
            std::fputs(error->c_str(), stderr);
            return 2;
        }
        patterns = std::get<MacPaintSink::Patterns>(read);
    }
    const std::unique_ptr<Sink> sink = SinkFor(options, std::get<OutputPlan>(plan).format, patterns);
    std::vector<Job> jobs;
    SourceOptions sourceOptions{options.mode == Mode::List, options.lenient, std::nullopt, true};
    if (options.mode == Mode::Thumbnail) {
        sourceOptions.deadline = kThumbnailInputDeadline;
        sourceOptions.volumes = false;
    }
    for (const std::string &input : options.inputs)
        jobs.push_back(Job{input, MakeSource(input, sourceOptions), &inputReading, sink.get()});
    Outputs outputs(options, std::get<OutputPlan>(plan));
    return RunJobs(jobs, outputs);
}
