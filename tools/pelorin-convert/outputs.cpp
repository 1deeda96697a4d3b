/*
 * Decides where each input's picture goes and takes it there. PlanOutputs settles one kind of
 * destination and one format for the whole run; Outputs derives a path for each input from it and
 * lists for the sandbox what must stay writable. Delivery passes an input's data to Put, or to
 * PutEntry for a picture inside an image, and Finish writes what is still waiting and prints the
 * messages. The state of input k travels in its Outcome, whose claimed, written and failed flags
 * keep a later step from repeating an earlier one.
 */
#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

#include "escape.h"
#include "folders.h"
#include "progress.h"
#include "sources/source.h"

namespace {

std::optional<Format> FormatOfExtension(const std::string &path)
{
    // extension() starts at the last dot, so "cat.v2.PNG" gives ".png" once lowered. A name with
    // no dot, or with only a leading one, has an empty extension and gives nullopt.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (extension == ".png")
        return Format::Png;
    if (extension == ".pbm")
        return Format::Pbm;
    if (extension == ".mac" || extension == ".pntg")
        return Format::MacPaint;
    return std::nullopt;
}

// The extension an output of the format is given when the converter names it.
const char *ExtensionOf(Format format)
{
    switch (format) {
    case Format::Png: return ".png";
    case Format::Pbm: return ".pbm";
    case Format::MacPaint: return ".mac";
    }
    return ".png";
}

std::string OutputPathFor(const OutputPlan &plan, const std::string &input)
{
    // For "art/cat.mac" as PNG the name becomes "cat.png", giving "out/cat.png" in a directory out
    // and "art/cat.png" beside the input. Standard input is treated as a file called stdin. Inputs
    // of the same name from different folders get the same path in a directory; nothing here parts
    // them.
    std::filesystem::path source(input == "-" ? "stdin" : input);
    std::filesystem::path name = source.filename();
    name.replace_extension(ExtensionOf(plan.format));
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

}   // namespace

std::string MessageLine(const std::string &file, const std::string &text)
{
    return std::string(kProgramName) + ": " + Printable(file) + ": " + text + "\n";
}

std::variant<OutputPlan, std::string> PlanOutputs(const Options &options)
{
    OutputPlan plan;
    if (options.mode == Mode::Info || options.mode == Mode::List) {
        plan.kind = OutputPlan::Kind::StandardOutput;   // text, in input order
        return plan;
    }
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
        // An existing directory is known by looking, so "-o out" needs no closing slash. The
        // error_code overload makes a missing path count as no directory instead of throwing.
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
        // --format outranks the extension: "-o a.png -f pbm" writes PBM. Where neither applies, as
        // for a directory, plan.format keeps the value OutputPlan starts with.
        plan.format = *options.format;
    } else if (plan.kind == OutputPlan::Kind::File) {
        std::optional<Format> format = FormatOfExtension(plan.path);
        // A device or pipe (/dev/stdout) has no extension to go by.
        if (!format && std::filesystem::path(plan.path).extension().empty()) {
            // Only something that exists and is no regular file falls back to PNG. A new name
            // without an extension, such as "-o picture", goes on to the message.
            std::error_code error;
            if (std::filesystem::exists(plan.path, error) && !std::filesystem::is_regular_file(plan.path, error))
                format = Format::Png;
        }
        if (!format)
            return "cannot tell the format of '" + plan.path + "' from its name; use --format png, pbm or macpaint";
        plan.format = *format;
    }
    // A picture's bytes would only garble a terminal: as a compressor does,
    // write them there only when asked to by name.
    if (plan.kind == OutputPlan::Kind::StandardOutput && !options.output && ::isatty(STDOUT_FILENO))
        return std::string("not writing ") + (plan.format == Format::Png ? "PNG" : "PBM") +
               " data to a terminal; use -o FILE, or -o - to write it there";
    return plan;
}

Outputs::Outputs(const Options &options, const OutputPlan &plan)
    : options_(options), plan_(plan), toStandardOutput_(plan.kind == OutputPlan::Kind::StandardOutput)
{
    // From here on paths_ stays empty and claims_ null, so the other methods must test
    // toStandardOutput_ before they index or dereference either.
    if (toStandardOutput_)
        return;
    std::vector<std::string> inputFiles;
    std::copy_if(options.inputs.begin(), options.inputs.end(), std::back_inserter(inputFiles),
                 [](const std::string &input) { return input != "-"; });
    // One path for each input in the same order, "-" included, so an index k fits both lists;
    // inputFiles leaves "-" out and has no such match.
    for (const std::string &input : options.inputs)
        paths_.push_back(OutputPathFor(plan, input));
    claims_ = std::make_unique<OutputClaims>(inputFiles, paths_, WriteOptions{options.inPlace, options.noClobber});
}

Outputs::~Outputs() = default;

const std::string &Outputs::Path(std::size_t k) const
{
    // Path returns a reference, so this string must outlive the call.
    static const std::string kStandardOutput = "-";
    return toStandardOutput_ ? kStandardOutput : paths_[k];
}

void Outputs::AddToAllowance(SandboxAllowance &allowance) const
{
    std::set<std::string> folders;
    for (const std::string &output : paths_) {
        // Most of a batch's outputs are new: their folder's listing says so
        // for all of them, without looking up each.
        const std::filesystem::path given(output);
        // An output not yet in its folder needs only the folder allowed. A path without a folder
        // part has an empty parent, which stands for the current folder.
        if (given.has_filename() && !FolderMayHold(given.parent_path().string(), given.filename().string())) {
            const std::string folder = given.parent_path().string();
            folders.insert(folder.empty() ? "." : folder);
            continue;
        }
        struct stat status;
        const bool exists = ::stat(output.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode))
            continue;   // refused before anything is opened
        // These are written through the existing file, so the file itself must be allowed. An
        // ordinary output is replaced by renaming a new file over it, and that needs the folder
        // instead.
        if (exists && (options_.inPlace || !S_ISREG(status.st_mode))) {
            allowance.writeFiles.push_back(output);
            continue;
        }
        std::error_code error;
        const std::string folder = FollowLinks(output, error).parent_path().string();
        folders.insert(folder.empty() ? "." : folder);
    }
    allowance.outputFolders.insert(allowance.outputFolders.end(), folders.begin(), folders.end());
    // A disk image's pictures go into folders of their own (PutEntry), under
    // the output folder or beside the image.
    std::set<std::string> trees;
    if (plan_.kind == OutputPlan::Kind::Directory)
        trees.insert(plan_.path);
    else if (plan_.kind == OutputPlan::Kind::BesideInput)
        for (const std::string &input : options_.inputs) {
            // Takes the folder of the image itself, not of the selection: "disks/a.img//Art/Cat"
            // gives "disks".
            const std::string folder = std::filesystem::path(SplitImageSelection(input).first).parent_path().string();
            trees.insert(folder.empty() ? "." : folder);
        }
    allowance.outputTrees.assign(trees.begin(), trees.end());
}

void Outputs::Written(std::size_t k, Outcome &outcome, const std::optional<std::string> &failure)
{
    if (failure) {
        outcome.messages += MessageLine(toStandardOutput_ ? "standard output" : paths_[k], *failure);
        outcome.failed = true;
    } else if (options_.verbosity == Options::Verbosity::Verbose) {
        outcome.messages += MessageLine(InputName(options_.inputs[k]),
                                        "written to " + (toStandardOutput_ ? "standard output" : Printable(paths_[k])));
    }
    // Set after a failed attempt as well, so Finish does not try the same output again. The data
    // is let go here rather than held until the outcome's turn comes.
    outcome.written = true;
    outcome.data = Bytes();
}

void Outputs::Claim(std::size_t k, Outcome &outcome)
{
    outcome.claimed = true;
    if (std::optional<std::string> refusal = claims_->Claim(k)) {
        outcome.messages += MessageLine(paths_[k], *refusal);
        outcome.failed = true;
    }
}

void Outputs::Put(std::size_t k, Bytes &&data, Outcome &outcome)
{
    outcome.data = std::move(data);
    // An output that stands alone is claimed and tried right away; the others keep their data in
    // the outcome until Finish.
    if (toStandardOutput_ || !claims_->StandsAlone(k))
        return;
    Claim(k, outcome);
    std::optional<std::string> failure;
    // If WriteNew returns false, or with --in-place, written stays false and Finish does the
    // writing. claimed is set by then, so the claim is not made twice.
    if (!outcome.failed && !options_.inPlace && claims_->WriteNew(k, outcome.data, failure))
        Written(k, outcome, failure);
}

void Outputs::Finish(std::size_t k, Outcome &outcome, Progress &progress)
{
    auto say = [&] {
        if (outcome.messages.empty())
            return;
        progress.Clear();
        std::fputs(outcome.messages.c_str(), stderr);
    };
    if (!outcome.text.empty()) {
        say();
        // Standard output may be the terminal the progress line is on.
        progress.Clear();
        // A blank line parts one text from the next: not before the first, not between JSON lines,
        // and not where PrintSoFar has already begun this outcome's text.
        if (textPrinted_ && !options_.json && !outcome.textBegun)
            std::fputs("\n", stdout);
        textPrinted_ = true;
        std::fputs(outcome.text.c_str(), stdout);
        return;
    }
    if (!outcome.failed && !outcome.written && options_.mode != Mode::Info) {
        if (!toStandardOutput_ && !outcome.claimed)
            Claim(k, outcome);
        // Tested again because Claim may just have refused.
        if (!outcome.failed)
            Written(k, outcome,
                    toStandardOutput_ ? WriteStandardOutput(outcome.data)
                                      : WriteOutputFile(paths_[k], outcome.data, {options_.inPlace, options_.noClobber}));
    }
    say();
}

void Outputs::PrintSoFar(Outcome &outcome)
{
    // With one input there is no other output to wait for, nor a progress
    // line drawn yet.
    if (options_.inputs.size() != 1)
        return;
    std::fputs(outcome.messages.c_str(), stderr);
    outcome.messages.clear();
    if (!outcome.textBegun && textPrinted_ && !options_.json)
        std::fputs("\n", stdout);
    std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
    // Emptied so that Finish prints only what comes after; textBegun keeps it from putting a blank
    // line in the middle.
    outcome.text.clear();
    outcome.textBegun = textPrinted_ = true;
}

void Outputs::PutEntry(std::size_t k, const std::string &relative, const std::string &name, Bytes &&data,
                       Outcome &outcome)
{
    namespace fs = std::filesystem;
    const std::string oneOutput = "not written: " + options_.inputs[k] +
                                  " holds several pictures; choose one (IMAGE//FOLDER/NAME) or use -o DIRECTORY";
    std::string path;
    {
        // Guards entryToOneOutput_ and entryPaths_, which entries of different inputs share. The
        // path is settled under the lock and the file written after its release, so a slow write
        // does not hold up other entries.
        std::lock_guard<std::mutex> lock(entriesMutex_);
        if (toStandardOutput_ || plan_.kind == OutputPlan::Kind::File) {
            // insert reports false when k is already there: the first picture of an input takes
            // the single output, and a second is refused and marks the input failed.
            if (!entryToOneOutput_.insert(k).second) {
                outcome.messages += MessageLine(name, oneOutput);
                outcome.failed = true;
                return;
            }
            if (toStandardOutput_) {
                outcome.data = std::move(data);   // written in input order by Finish
                return;
            }
            path = plan_.path;
        } else {
            const std::string extension = ExtensionOf(plan_.format);
            fs::path folder = plan_.path;
            if (plan_.kind == OutputPlan::Kind::BesideInput) {
                const fs::path input = SplitImageSelection(options_.inputs[k]).first;
                // Beside "disks/art.img" the pictures go into "disks/art".
                folder = input.parent_path() / input.stem();
            }
            const std::string base = (folder / relative).string();
            path = base + extension;
            // A path already taken in this run gets a number before the extension: "Cat.png", then
            // "Cat 2.png", then "Cat 3.png". Files already on disk play no part in the choice.
            for (int n = 2; !entryPaths_.insert(path).second; ++n)
                path = base + " " + std::to_string(n) + extension;
        }
    }
    std::optional<std::string> failure;
    std::error_code error;
    const fs::path input = SplitImageSelection(options_.inputs[k]).first;
    // equivalent compares the files, not the spelling, and gives false for an output that does not
    // exist yet. create_directories returns false also when the folders were there before, so the
    // comma makes error the condition instead.
    if (fs::equivalent(path, input, error))
        failure = "not written: it is the input";
    else if (!fs::path(path).parent_path().empty() && (fs::create_directories(fs::path(path).parent_path(), error), error))
        failure = "cannot write: " + error.message();
    else
        failure = WriteOutputFile(path, data, {false, options_.noClobber});
    if (failure) {
        outcome.messages += MessageLine(path, *failure);
        outcome.failed = true;
    } else if (options_.verbosity == Options::Verbosity::Verbose) {
        outcome.messages += MessageLine(name, "written to " + Printable(path));
    }
    // Set even on failure, so Finish does not go on to write the path planned for the input as a
    // whole.
    outcome.written = !toStandardOutput_;
}

void Delivery::Write(Bytes &&data)
{
    if (data.empty())
        return Refuse("Out of Memory");
    // A picture with an output name of its own gets a path made from that name; anything else uses
    // the one planned for input k.
    if (entry_ && !entry_->outputName.empty())
        return outputs_.PutEntry(k_, entry_->outputName, entry_->name, std::move(data), outcome_);
    outputs_.Put(k_, std::move(data), outcome_);
}

void Delivery::Warn(const std::string &text)
{
    // Quiet drops warnings alone; Refuse has no such test, so refusals are still reported.
    if (options().verbosity != Options::Verbosity::Quiet)
        outcome_.messages += MessageLine(Name(), "warning: " + text);
}

void Delivery::Refuse(const std::string &text)
{
    outcome_.messages += MessageLine(Name(), text);
    outcome_.failed = true;
}
