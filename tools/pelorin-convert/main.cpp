// pelorin-convert: MacPaint pictures to PNG or PBM, their fill patterns, a
// thumbnail, or a description of what a file holds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "images.h"
#include "info.h"
#include "options.h"
#include "picturefile.h"
#include "writers.h"

namespace {

constexpr const char *kProgramName = "pelorin-convert";

// Where the outputs go.
struct OutputPlan {
    enum class Kind { File, Directory, BesideInput, StandardOutput } kind = Kind::BesideInput;
    std::string path;   // the file for File, the directory for Directory
    Format format = Format::Png;
};

void Complain(const std::string &file, const std::string &reason)
{
    std::fprintf(stderr, "%s: %s\n", Printable(file).c_str(), reason.c_str());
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
    if (!options.output) {
        plan.kind = OutputPlan::Kind::BesideInput;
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
        if (!format)
            return "cannot tell the format of '" + plan.path + "' from its name; use --format png or --format pbm";
        plan.format = *format;
    }
    return plan;
}

std::string OutputPathFor(const OutputPlan &plan, const std::string &input)
{
    std::filesystem::path source(input);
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

Bytes Render(const Options &options, Format format, const PictureFile &picture)
{
    switch (options.mode) {
    case Mode::Patterns: {
        BilevelImage patterns = PatternsImage(picture.header.data());
        return format == Format::Png ? EncodePng(patterns) : EncodePbm(patterns);
    }
    case Mode::Thumbnail:
        return EncodePng(ThumbnailImage(PictureImage(picture.bits.data()), options.thumbnailSize));
    case Mode::Convert:
    case Mode::Info:
        break;
    }
    BilevelImage image = PictureImage(picture.bits.data());
    return format == Format::Png ? EncodePng(image) : EncodePbm(image);
}

int RunInfo(const Options &options)
{
    int status = 0;
    bool first = true;
    for (const std::string &input : options.inputs) {
        PictureFile picture = ReadPictureFile(input);
        if (picture.refusal == Refusal::CannotOpen || picture.refusal == Refusal::CannotRead) {
            Complain(input, DescribeRefusal(picture));
            status = 1;
            continue;
        }
        if (!first)
            std::fputs("\n", stdout);
        first = false;
        std::fputs(DescribeFile(input, picture).c_str(), stdout);
        if (!picture.Decodes())
            status = 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output", "cannot write");
        status = 1;
    }
    return status;
}

int RunConvert(const Options &options, const OutputPlan &plan)
{
    OutputClaims claims(options.inputs, options.noClobber);
    int status = 0;
    for (const std::string &input : options.inputs) {
        PictureFile picture = ReadPictureFile(input);
        if (!picture.Decodes()) {
            Complain(input, DescribeRefusal(picture));
            status = 1;
            continue;
        }
        std::string output = OutputPathFor(plan, input);
        if (plan.kind != OutputPlan::Kind::StandardOutput) {
            if (std::optional<std::string> refusal = claims.Claim(output)) {
                Complain(output, *refusal);
                status = 1;
                continue;
            }
        }

        Bytes data = Render(options, plan.format, picture);
        if (data.empty()) {
            Complain(input, "Out of Memory");
            status = 1;
            continue;
        }
        std::optional<std::string> failure = plan.kind == OutputPlan::Kind::StandardOutput
                                                 ? WriteStandardOutput(data)
                                                 : WriteOutputFile(output, data, {options.inPlace, options.noClobber});
        if (failure) {
            Complain(plan.kind == OutputPlan::Kind::StandardOutput ? "standard output" : output, *failure);
            status = 1;
            continue;
        }
    }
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
