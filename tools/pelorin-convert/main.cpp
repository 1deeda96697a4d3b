// pelorin-convert: MacPaint pictures to PNG or PBM, their fill patterns, a
// thumbnail, or a description of what a file holds.  Here the command line
// becomes jobs, a source, a reading and a sink for each input (pipeline.h).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "escape.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"

namespace {

int UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                 Printable(message).c_str(), kProgramName);
    return 2;
}

std::unique_ptr<Sink> SinkFor(const Options &options)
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
    return std::make_unique<PictureSink>();
}

}   // namespace

int main(int argc, char **argv)
{
    ParsedCommandLine parsed = ParseCommandLine(argc, argv, ::isatty(STDIN_FILENO));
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
    std::variant<OutputPlan, std::string> plan = PlanOutputs(options);
    if (const std::string *error = std::get_if<std::string>(&plan))
        return UsageError(*error);

    // --info describes how both readings take a file: the lenient reading
    // carries the viewer's verdict too.
    const StrictMacPaintReading strict;
    const LenientMacPaintReading lenient;
    const Reading &reading = options.lenient || options.mode == Mode::Info ? static_cast<const Reading &>(lenient)
                                                                          : strict;
    const std::unique_ptr<Sink> sink = SinkFor(options);
    std::vector<Job> jobs;
    SourceOptions sourceOptions{options.mode == Mode::List, options.lenient, std::nullopt, true};
    if (options.mode == Mode::Thumbnail) {
        sourceOptions.deadline = kThumbnailInputDeadline;
        sourceOptions.volumes = false;
    }
    for (const std::string &input : options.inputs)
        jobs.push_back(Job{input, MakeSource(input, sourceOptions), &reading, sink.get()});
    Outputs outputs(options, std::get<OutputPlan>(plan));
    return RunJobs(jobs, outputs);
}
