// The outputs of a run: where each goes, and the one way every sink puts
// its bytes there.  Claiming an output (never an input, never one an
// earlier input of the run claimed, with -n never one that exists) and the
// writing rules (a new file written without a name and linked in place
// once whole; a replacement by way of a temporary file renamed over it;
// --in-place; standard output) are writers.h's, and are used from here
// only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options.h"
#include "sandbox/sandbox.h"
#include "sources/source.h"
#include "writers.h"

class Progress;

// How the converter names itself in messages.
constexpr const char *kProgramName = "pelorin-convert";

// Where the outputs go.
struct OutputPlan {
    enum class Kind { File, Directory, BesideInput, StandardOutput } kind = Kind::BesideInput;
    std::string path;   // the file for File, the directory for Directory
    Format format = Format::Png;
};

// Works out where each output of options goes and in which format; a
// string is a usage error.
std::variant<OutputPlan, std::string> PlanOutputs(const Options &options);

// What working on input k gives, before it is handed on in input order:
// the lines for standard error, and the output's bytes (or --info's text)
// unless the output is already written.
struct Outcome {
    std::string messages;
    Bytes data;
    std::string text;
    bool failed = false;
    bool claimed = false;   // the output is this input's to write
    bool written = false;   // it is in place, or failed and said why
    bool textBegun = false;  // some of text is printed already (Outputs::PrintSoFar)
};

// One line of standard error about a file, as other tools write them:
// "pelorin-convert: FILE: TEXT".
std::string MessageLine(const std::string &file, const std::string &text);

class Outputs {
public:
    Outputs(const Options &options, const OutputPlan &plan);
    ~Outputs();
    Outputs(const Outputs &) = delete;
    Outputs &operator=(const Outputs &) = delete;

    const Options &options() const { return options_; }
    Format format() const { return plan_.format; }
    // Where output k goes: its path, or "-" for standard output.
    const std::string &Path(std::size_t k) const;

    // What writing the outputs needs of the file system once the process
    // is confined: for each output, the file written into by name (in
    // place, or a device) or the folder its new file is made in (that of
    // the file a link names).  Added to allowance.
    void AddToAllowance(SandboxAllowance &allowance) const;

    // Output k's bytes, on the thread that made them: an output that no
    // earlier input has is claimed at once, and written at once if nothing
    // was at its name, leaving nothing behind even if the program is
    // killed.  The rest waits for Finish.
    void Put(std::size_t k, Bytes &&data, Outcome &outcome);

    // In input order: claims and writes what Put left (replacing a file, or
    // on a file system that needs a named temporary, which could leave one
    // behind; a claim that hangs on earlier ones), prints --info's text, and
    // says what became of it.
    void Finish(std::size_t k, Outcome &outcome, Progress &progress);

    // An output of input k's disk image or archive, for its entry named
    // name in messages: written at once, at relative (folders and name, no
    // extension) under the output folder, or beside the input in a folder
    // named after it; to -o FILE or standard output only when the input
    // gives one picture.  Names met already in the run are numbered.
    void PutEntry(std::size_t k, const std::string &relative, const std::string &name, Bytes &&data,
                  Outcome &outcome);

    // The text of the run's one input printed so far, and its messages,
    // handed on before the input is finished (Delivery::PrintSoFar).
    void PrintSoFar(Outcome &outcome);

private:
    void Claim(std::size_t k, Outcome &outcome);
    void Written(std::size_t k, Outcome &outcome, const std::optional<std::string> &failure);

    const Options &options_;
    OutputPlan plan_;
    bool toStandardOutput_;
    std::vector<std::string> paths_;   // output k's, unless to standard output
    std::unique_ptr<OutputClaims> claims_;
    bool textPrinted_ = false;
    std::mutex entriesMutex_;
    std::set<std::string> entryPaths_;           // the entries' outputs written so far
    std::set<std::size_t> entryToOneOutput_;    // inputs whose one output (a file, standard output) is taken
};

// Hands one job's results on to its output: what a sink sees of Outputs.
class Delivery {
public:
    Delivery(Outputs &outputs, std::size_t k, const std::string &name, Outcome &outcome)
        : outputs_(outputs), k_(k), name_(name), outcome_(outcome)
    {
    }

    const Options &options() const { return outputs_.options(); }
    Format format() const { return outputs_.format(); }
    // Where the output goes: its path, or "-" for standard output.
    const std::string &OutputPath() const { return outputs_.Path(k_); }

    // The entry of the input that follows (a disk image's picture): its
    // output and the name messages give it.
    void Begin(const Entry &entry) { entry_ = &entry; }

    // The output file's bytes; empty ones mean memory ran out.
    void Write(Bytes &&data);
    // Text for standard output, printed in input order (each entry's after
    // the one before).
    void Print(std::string_view text) { outcome_.text += text; }
    // Room for bytes more of Print's text, about to come.
    void ExpectText(std::size_t bytes) { outcome_.text.reserve(outcome_.text.size() + bytes); }
    // Where Print has taken atLeast bytes, and nothing else is to come
    // before them (the run's one input): the text, and the messages before
    // it, handed on now, and the room they took used again for what
    // follows.  A listing of thousands of files then touches a few pages of
    // memory, not one for every 40 lines.  Elsewhere the text waits for
    // its turn.
    void PrintSoFar(std::size_t atLeast)
    {
        if (outcome_.text.size() >= atLeast)
            outputs_.PrintSoFar(outcome_);
    }
    // A warning about the input (none with -q).
    void Warn(const std::string &text);
    // Why the input failed, told to the user.
    void Refuse(const std::string &text);
    // The input failed, and what is printed says so.
    void Fail() { outcome_.failed = true; }

private:
    const std::string &Name() const { return entry_ && entry_->image ? entry_->name : name_; }

    Outputs &outputs_;
    std::size_t k_;
    const std::string &name_;
    Outcome &outcome_;
    const Entry *entry_ = nullptr;
};
