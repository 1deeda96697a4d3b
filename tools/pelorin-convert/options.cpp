/*
 * Turns argv into a ParsedCommandLine and supplies the help text. A loop over getopt_long stores
 * each option as it comes and counts the mode and placement options; the names left over become
 * the inputs. Combinations are checked after the loop, because options may come in any order. The
 * first mistake ends the parse with a fresh result that carries just a message, so a caller must
 * look at the action before it uses the options. Nothing here touches the file system.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace {

// Thumbnail sizes beyond this are as good as any larger one: a thumbnail is
// never scaled up past the picture's own 576 x 720.
constexpr int kMaxThumbnailSize = 65535;
// More threads than this only wait for one another.
constexpr int kMaxJobs = 1024;

// These codes share one int with the letters getopt_long returns for short options. Starting at
// 256 puts them above every unsigned char value, so no long option can be taken for a letter.
enum LongOnly {
    kOptInfo = 256, kOptList, kOptPatterns, kOptThumbnail, kOptLenient, kOptJson, kOptProgress, kOptNoProgress,
    kOptInPlace, kOptNoSandbox, kOptFit, kOptFill, kOptNoScale, kOptDither, kOptWrapper, kOptPatternsFrom
};

// A long option with a short twin carries the twin's letter as its value, so one case in the
// switch serves both spellings. The null flag pointer makes getopt_long return that value rather
// than store it. The row of zeros ends the table and must stay last.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"info", no_argument, nullptr, kOptInfo},
    {"list", no_argument, nullptr, kOptList},
    {"patterns", no_argument, nullptr, kOptPatterns},
    {"thumbnail", required_argument, nullptr, kOptThumbnail},
    {"lenient", no_argument, nullptr, kOptLenient},
    {"json", no_argument, nullptr, kOptJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"progress", no_argument, nullptr, kOptProgress},
    {"no-progress", no_argument, nullptr, kOptNoProgress},
    {"jobs", required_argument, nullptr, 'j'},
    {"in-place", no_argument, nullptr, kOptInPlace},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"no-sandbox", no_argument, nullptr, kOptNoSandbox},
    {"fit", no_argument, nullptr, kOptFit},
    {"fill", no_argument, nullptr, kOptFill},
    {"no-scale", no_argument, nullptr, kOptNoScale},
    {"dither", required_argument, nullptr, kOptDither},
    {"wrapper", required_argument, nullptr, kOptWrapper},
    {"patterns-from", required_argument, nullptr, kOptPatternsFrom},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// A whole number from 1 to most, in decimal digits only.
std::optional<int> ParseCount(const char *text, int most)
{
    int value = 0;
    const char *end = text + std::strlen(text);
    // from_chars skips no white space, stops at the first character that is no digit, and reports
    // a number too large for int as an error instead of wrapping. In "12x" last stops at the x,
    // short of end, and the whole text is refused.
    auto [last, error] = std::from_chars(text, end, value);
    // With most at 1024, "16" gives 16, while "0", "1025", "+4" and an empty text give nullopt, so
    // callers need no range check of their own.
    if (error != std::errc() || last != end || *text == '\0' || *text == '-' || *text == '+' ||
        value < 1 || value > most)
        return std::nullopt;
    return value;
}

std::string Lowered(std::string text)
{
    // tolower is defined only for EOF and the values of unsigned char, and a plain char may be
    // negative for bytes beyond ASCII; hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// Whether name ("--info", or a shortening of it) is a long option that takes
// no value and that getopt_long reports by the value val.
bool TakesNoValue(const std::string &name, int val)
{
    // getopt_long accepts a long option cut short while it stays unambiguous, so a prefix is
    // enough: "--inf" matches "--info". The value must match too, which ties the prefix to the
    // option getopt_long settled on. The closing row's null name is passed over before a string is
    // built from it.
    for (const option &known : kLongOptions)
        if (known.name && known.has_arg == no_argument && known.val == val &&
            (std::string("--") + known.name).starts_with(name))
            return true;
    return false;
}

ParsedCommandLine UsageError(std::string message)
{
    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::UsageError;
    result.error = std::move(message);
    return result;
}

}   // namespace

ParsedCommandLine ParseCommandLine(int argc, char **argv, bool standardInputIsTerminal)
{
    ParsedCommandLine result;
    Options &options = result.options;
    // Options remembers just the last mode and placement given, so a conflict could not be seen
    // from it afterwards; the checks after the loop go by these counters. Each occurrence counts,
    // so --fit given twice is refused as well.
    int modes = 0;
    int placements = 0;

    // getopt_long keeps state between calls; start it afresh so that the
    // parser can be run more than once in one process.
    optind = 0;
    // Keeps getopt_long from printing messages of its own; the wording goes into result.error
    // instead.
    opterr = 0;
    int opt;
    // The leading colon makes a missing value come back as ':' instead of '?', so the two mistakes
    // can have different messages. A letter followed by a colon takes a value, found in optarg.
    // File names met on the way are moved behind the options, so after the loop they stand from
    // optind on.
    while ((opt = getopt_long(argc, argv, ":o:f:j:nqvhV", kLongOptions, nullptr)) != -1) {
        switch (opt) {
        case 'o':
            // A second -o is refused, whereas a second -f, -j, --dither or --wrapper simply
            // replaces the first.
            if (options.output)
                return UsageError("-o given more than once");
            options.output = optarg;
            break;
        case 'f':
            if (Lowered(optarg) == "png")
                options.format = Format::Png;
            else if (Lowered(optarg) == "pbm")
                options.format = Format::Pbm;
            else if (Lowered(optarg) == "macpaint")
                options.format = Format::MacPaint;
            else
                return UsageError(std::string("unknown format '") + optarg + "' (png, pbm or macpaint)");
            break;
        case kOptInfo:
            options.mode = Mode::Info;
            ++modes;
            break;
        case kOptList:
            options.mode = Mode::List;
            ++modes;
            break;
        case kOptPatterns:
            options.mode = Mode::Patterns;
            ++modes;
            break;
        case kOptThumbnail: {
            // The size is checked before the mode changes, and 0 is refused, so a Run result in
            // Thumbnail mode has a size of at least 1.
            std::optional<int> size = ParseCount(optarg, kMaxThumbnailSize);
            if (!size)
                return UsageError(std::string("bad thumbnail size '") + optarg + "' (a whole number of pels, 1 to " +
                                  std::to_string(kMaxThumbnailSize) + ")");
            options.mode = Mode::Thumbnail;
            options.thumbnailSize = *size;
            ++modes;
            break;
        }
        case kOptLenient:
            options.lenient = true;
            break;
        case kOptJson:
            options.json = true;
            break;
        case 'q':
        case 'v': {
            auto wanted = opt == 'q' ? Options::Verbosity::Quiet : Options::Verbosity::Verbose;
            // Normal means neither letter has been seen yet. A repeated -q passes, since the level
            // is already the wanted one; -q followed by -v fails at the second.
            if (options.verbosity != Options::Verbosity::Normal && options.verbosity != wanted)
                return UsageError("-q and -v go one at a time");
            options.verbosity = wanted;
            break;
        }
        case kOptProgress:
        case kOptNoProgress:
            // The last of the two wins. With neither, progress stays empty, a third state that
            // leaves the choice to whoever reads the options.
            options.progress = opt == kOptProgress;
            break;
        case 'j': {
            // ParseCount refuses 0, so the 0 that stands for one job a processor can come only
            // from leaving -j out.
            std::optional<int> jobs = ParseCount(optarg, kMaxJobs);
            if (!jobs)
                return UsageError(std::string("bad number of jobs '") + optarg + "' (a whole number, 1 to " +
                                  std::to_string(kMaxJobs) + ")");
            options.jobs = *jobs;
            break;
        }
        case kOptInPlace:
            options.inPlace = true;
            break;
        case 'n':
            options.noClobber = true;
            break;
        case kOptNoSandbox:
            options.sandbox = false;
            break;
        case kOptFit:
        case kOptFill:
        case kOptNoScale:
            options.placement = opt == kOptFit    ? imaging::Placement::Fit
                                : opt == kOptFill ? imaging::Placement::Fill
                                                  : imaging::Placement::NoScale;
            ++placements;
            break;
        case kOptDither: {
            const std::string method = Lowered(optarg);
            if (method == "atkinson")
                options.dither = imaging::Dither::Atkinson;
            else if (method == "floyd-steinberg")
                options.dither = imaging::Dither::FloydSteinberg;
            else if (method == "ordered")
                options.dither = imaging::Dither::Ordered;
            else if (method == "threshold")
                options.dither = imaging::Dither::Threshold;
            else
                return UsageError(std::string("unknown dithering '") + optarg +
                                  "' (atkinson, floyd-steinberg, ordered or threshold)");
            break;
        }
        case kOptWrapper: {
            const std::string wrapper = Lowered(optarg);
            if (wrapper == "macbinary2")
                options.wrapper = MacWrapper::MacBinaryII;
            else if (wrapper == "macbinary3")
                options.wrapper = MacWrapper::MacBinaryIII;
            else if (wrapper == "none")
                options.wrapper = MacWrapper::None;
            else
                return UsageError(std::string("unknown wrapper '") + optarg + "' (macbinary2, macbinary3 or none)");
            break;
        }
        case kOptPatternsFrom:
            if (*optarg == '\0')
                return UsageError("--patterns-from needs a file name");
            options.patternsFrom = optarg;
            break;
        case 'h':
            // Returns at once, so neither later options nor the checks below the loop count:
            // "--info --list --help" still gives help. A mistake standing before it has already
            // returned as a usage error.
            result.action = ParsedCommandLine::Action::Help;
            return result;
        case 'V':
            result.action = ParsedCommandLine::Action::Version;
            return result;
        case ':':
            // The option ended argv and getopt_long has stepped past it, so argv[optind - 1] is
            // the element as typed; a cluster such as "-qo" is quoted whole.
            return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: {
            // An unknown long option comes back with optopt 0, one given a
            // value it does not take ("--info=x") with its own value.
            const char *element = argv[optind - 1];
            // Cuts "--info=x" to "--info". Without an equals sign name is the whole element, and
            // element[name.size()] below reads its closing NUL, still within the string.
            std::string name(element, std::strcspn(element, "="));
            if (optopt == 0)
                return UsageError("unknown option '" + name + "'");
            if (name.starts_with("--") && element[name.size()] == '=' && TakesNoValue(name, optopt))
                return UsageError("option '" + name + "' takes no value");
            // The letter comes from optopt, not argv: in a cluster such as "-xq" getopt_long has
            // not yet moved optind past the element when it reports x, so argv[optind - 1] would
            // be the element before it.
            return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        }
        }
    }
    // A lone "-" is no option to getopt_long, so it arrives here among the names.
    for (int k = optind; k < argc; ++k)
        options.inputs.emplace_back(argv[k]);
    // At a terminal the list stays empty and the check below reports it, while an explicit "-" is
    // accepted there too.
    if (options.inputs.empty() && !standardInputIsTerminal)
        options.inputs.emplace_back("-");

    // Comes before the checks that compare options.mode, so that they can rely on it being the one
    // mode asked for.
    if (modes > 1)
        return UsageError("--info, --list, --patterns and --thumbnail go one at a time");
    if (placements > 1)
        return UsageError("--fit, --fill and --no-scale go one at a time");
    if (options.inputs.empty())
        return UsageError("no input file");
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1)
        return UsageError("standard input (-) can be read only once");
    if (options.json && options.mode != Mode::Info && options.mode != Mode::List)
        return UsageError("--json goes with --info or --list");
    // Tests whether the optionals hold anything, so even "-o -", which names the same place, is
    // refused.
    if (options.mode == Mode::Info && (options.output || options.format))
        return UsageError("--info writes to standard output and takes neither -o nor --format");
    if (options.mode == Mode::List && (options.output || options.format))
        return UsageError("--list writes to standard output and takes neither -o nor --format");
    if (options.mode == Mode::Thumbnail && options.format == Format::Pbm)
        return UsageError("a thumbnail is always a PNG");
    if (options.output && options.output->empty())
        return UsageError("-o needs a file or directory name");
    // Pictures of several inputs would run together in one stream.
    if (options.output && *options.output == "-" && options.inputs.size() > 1)
        return UsageError("-o - takes a single input file");
    return result;
}

// Adjacent literals join into one, and name is spliced into the five usage lines. Defaults, limits
// and extensions are written out by hand, so a change to Options, the option table or
// FormatOfExtension has to be made here as well.
std::string UsageText(const char *programName)
{
    std::string name = programName;
    return "Usage: " + name + " [OPTION]... [FILE]...\n"
           "       " + name + " --info [--json] FILE...\n"
           "       " + name + " --list [--json] IMAGE...\n"
           "       " + name + " --patterns FILE -o OUT.png\n"
           "       " + name + " --thumbnail SIZE FILE -o OUT.png\n"
           "Converts MacPaint pictures in a MacBinary wrapper (*.mac) to PNG or PBM,\n"
           "reading them exactly as the Pelorin viewer does, and writes MacPaint files\n"
           "from MacPaint, PNG, JPEG and netpbm pictures.  A FILE of - is standard\n"
           "input, as is no FILE at all when standard input is not a terminal.  A disk\n"
           "image (MFS, HFS, Disk Copy 4.2, partitioned) or archive (BinHex 4.0,\n"
           "AppleSingle, MacBinary) gives each picture inside, its folders kept;\n"
           "IMAGE//FOLDER/NAME picks one.\n"
           "\n"
           "  -o, --output=PATH     write to PATH: a file; a directory, which gets one\n"
           "                        output per input, named after it; or - for standard\n"
           "                        output.  Without -o each output goes beside its input\n"
           "                        (standard input's to standard output, but onto a\n"
           "                        terminal only with -o -).\n"
           "  -f, --format=FORMAT   png, pbm or macpaint (in any case); by default taken\n"
           "                        from the output's extension (.png, .pbm, .mac,\n"
           "                        .pntg), otherwise png\n"
           "      --lenient         also read what the viewer refuses: bare MacPaint\n"
           "                        documents, runs across line ends, data that ends\n"
           "                        early; each repair is a warning\n"
           "      --info            describe each file: its wrapper, its headers and\n"
           "                        whether it decodes, strictly and leniently\n"
           "      --list            list the files of each disk image or archive: type\n"
           "                        and creator, fork sizes, dates, path; pictures marked\n"
           "      --json            with --info or --list, one JSON object a file, a\n"
           "                        line each\n"
           "      --patterns        write the 38 fill patterns as the Patterns dialog\n"
           "                        lays them out (640 x 144)\n"
           "      --thumbnail=SIZE  write a grey PNG scaled down to fit SIZE x SIZE\n"
           "\n"
           "Pictures of other formats (PNG, JPEG, PBM, PGM, PPM, PAM) onto the 576 x 720\n"
           "page, and MacPaint files written:\n"
           "      --fit             the whole picture, as large as fits, never enlarged,\n"
           "                        centred on white (the default)\n"
           "      --fill            the page covered, the overflow cropped evenly\n"
           "      --no-scale        one pel a pixel, centred, cropped where larger\n"
           "      --dither=METHOD   atkinson (the default), floyd-steinberg, ordered or\n"
           "                        threshold\n"
           "      --wrapper=KIND    macbinary2 (the default), macbinary3, or none for the\n"
           "                        bare document an HFS disk's data fork holds\n"
           "      --patterns-from=FILE  carry the 38 fill patterns of the MacPaint\n"
           "                        picture FILE (MacPaint version 2)\n"
           "\n"
           "  -j, --jobs=N          convert N files at once (default: one a processor)\n"
           "  -q, --quiet           no warnings, no progress display\n"
           "  -v, --verbose         one line for each file written, naming its output,\n"
           "                        and one saying which confinement is in force\n"
           "      --progress        show progress on standard error; by default only\n"
           "      --no-progress     when it is a terminal and there are several files\n"
           "  -n, --no-clobber      keep an output that exists: report it, do not\n"
           "                        replace it\n"
           "      --in-place        write into the output file itself instead of\n"
           "                        renaming a new file over it, for a program that\n"
           "                        holds the file open (a thumbnail service)\n"
           "      --no-sandbox      do not confine the conversion (for debugging)\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n"
           "\n"
           "Exit status: 0 when every file was converted, 1 when any was refused, could\n"
           "not be read or written, or was kept by -n; with --info, 0 when every file\n"
           "decodes strictly (with --lenient, leniently) and 1 when any does not, or\n"
           "could not be read; 2 for a usage error.\n";
}
