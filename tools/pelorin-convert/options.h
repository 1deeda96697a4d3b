// Command-line parsing for pelorin-convert.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging.h"
#include "macwriter.h"

enum class Mode { Convert, Info, Patterns, Thumbnail, List };
enum class Format { Png, Pbm, MacPaint };

struct Options {
    Mode mode = Mode::Convert;
    std::optional<Format> format;   // --format, when given
    std::optional<std::string> output;   // -o, when given ("-" is standard output)
    int thumbnailSize = 0;   // --thumbnail SIZE, pels
    bool lenient = false;    // --lenient: salvage what the viewer refuses
    bool json = false;       // --json, with --info or --list
    enum class Verbosity { Quiet, Normal, Verbose } verbosity = Verbosity::Normal;
    std::optional<bool> progress;   // --progress, --no-progress; otherwise on a terminal
    int jobs = 0;            // -j N; 0 for one a processor
    bool inPlace = false;    // --in-place: write into the output file itself
    bool noClobber = false;  // -n: never replace an existing output
    bool sandbox = true;     // --no-sandbox turns the confinement off
    // Pictures of other formats made MacPaint pages, and the files written.
    imaging::Placement placement = imaging::Placement::Fit;   // --fit, --fill, --no-scale
    imaging::Dither dither = imaging::Dither::Atkinson;       // --dither METHOD
    MacWrapper wrapper = MacWrapper::MacBinaryII;             // --wrapper
    std::optional<std::string> patternsFrom;   // --patterns-from FILE: the picture whose patterns to carry
    std::vector<std::string> inputs;   // "-" is standard input
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError } action = Action::Run;
    Options options;
    std::string error;   // what was wrong, for UsageError
};

// Reads the options and file names; options and names may be mixed, and "--"
// ends the options.  Without a file name, standard input is read, as a
// filter reads it, unless standardInputIsTerminal.  Checks only what can be
// checked without the file system.
ParsedCommandLine ParseCommandLine(int argc, char **argv, bool standardInputIsTerminal = true);

// The text of --help.
std::string UsageText(const char *programName);
