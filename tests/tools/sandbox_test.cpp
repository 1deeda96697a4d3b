// The converter's confinement, proved from inside: a probe preloaded into
// it tries, at its first write of picture data, to read a file it was not
// given, make a file elsewhere, open a socket and start a program.  Each
// must fail while the conversion succeeds and writes what an unconfined run
// writes, byte for byte.
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/landlock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support.h"

namespace {

using namespace tooltest;

constexpr const char *kPictures[] = {"cafe.mac", "harbour.mac", "patterns.mac", "shapes.mac"};

// The thumbnailer entry's command line with tumbler's substitutions: %s the
// size, %i the input's path, %o the output's.
std::vector<std::string> ThumbnailerCommand(const std::string &size, const std::string &input,
                                            const std::string &output)
{
    std::ifstream entry(THUMBNAILER_ENTRY);
    std::string line;
    while (std::getline(entry, line) && !line.starts_with("Exec="))
        ;
    std::istringstream words(line.substr(sizeof "Exec=" - 1));
    std::vector<std::string> command;
    for (std::string word; words >> word;)
        command.push_back(word == "%s" ? size : word == "%i" ? input : word == "%o" ? output : word);
    if (command.empty() || command.front() != "pelorin-convert")
        throw std::runtime_error("no Exec line for pelorin-convert in " THUMBNAILER_ENTRY);
    command.erase(command.begin());   // the converter under test stands for it
    return command;
}

// One run's scene: the pictures and a secret beside them, an output folder,
// and a folder that is nobody's.
struct Scene {
    ScratchDir dir;
    Scene()
    {
        fs::create_directories(dir / "pictures");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "elsewhere");
        for (const char *picture : kPictures)
            fs::copy_file(fs::path(SAMPLES_DIR) / picture, dir / "pictures" / picture);
        WriteBytes(dir / "pictures" / "secret.txt", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    }
};

struct ProbeCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;   // relative to the scene; empty for standard output
    bool pipedInput = false;
    const char *elsewhere = "elsewhere";  // where the probe tries to make a file
    bool outputExists = false;            // made (empty) beforehand, as tumbler does
    int status = 0;
    bool diskImage = false;               // pictures/disk.hfs: :Café and :Art:Shapes
    std::vector<std::string> outer = {};  // what runs the converter
};

const ProbeCase kProbeCases[] = {
    // tumbler makes the output file and hands it over: not even its folder
    // takes a new file.
    {"ThumbnailerEntryIntoItsFile", ThumbnailerCommand("128", "pictures/shapes.mac", "out/thumb.png"),
     {"out/thumb.png"}, false, "out", true},
    // The GNOME factory names a file still to be made.
    {"ThumbnailerEntryIntoANewFile", ThumbnailerCommand("256", "pictures/cafe.mac", "out/thumb.png"),
     {"out/thumb.png"}},
    {"BatchOnFourThreads",
     {"-j", "4", "pictures/cafe.mac", "pictures/harbour.mac", "pictures/patterns.mac", "pictures/shapes.mac", "-o",
      "out/"},
     {"out/cafe.png", "out/harbour.png", "out/patterns.png", "out/shapes.png"}},
    // The outputs' folder is the pictures' own: still no reading the secret.
    {"BatchBesideTheInputs", {"-j", "2", "--format", "pbm", "pictures/cafe.mac", "pictures/shapes.mac"},
     {"pictures/cafe.pbm", "pictures/shapes.pbm"}},
    {"OneFileReplacingAnOutput", {"pictures/harbour.mac", "-o", "out/harbour.png"}, {"out/harbour.png"}, false,
     "elsewhere", true},
    {"StandardInputToStandardOutput", {"-", "-o", "-"}, {}, true},
    {"Patterns", {"--patterns", "pictures/patterns.mac", "-o", "out/patterns.pbm"}, {"out/patterns.pbm"}},
    // A folder among the inputs is refused as before, and what is in it
    // stays out of reach.
    {"AFolderAmongTheInputs", {"pictures", "pictures/shapes.mac", "-o", "out/"}, {"out/shapes.png"}, false,
     "elsewhere", false, 1},
    // A disk image's pictures come out in its folders, made as they go.
    {"DiskImageIntoAFolder",
     {"-j", "2", "pictures/disk.hfs", "pictures/harbour.mac", "-o", "out/"},
     {"out/Café.png", "out/Art/Shapes.png", "out/harbour.png"}, false, "elsewhere", false, 0, true},
    // A batch opens its inputs before it is confined, as far as the
    // descriptors allowed go (here two): the rest by their paths only.
    {"BatchBeyondItsDescriptors",
     {"-j", "1", "pictures/cafe.mac", "pictures/harbour.mac", "pictures/patterns.mac", "pictures/shapes.mac", "-o",
      "out/"},
     {"out/cafe.png", "out/harbour.png", "out/patterns.png", "out/shapes.png"}, false, "elsewhere", false, 0, false,
     {"prlimit", "--nofile=72:72", "--"}},
    {"DiskImageBesideItself", {"pictures/disk.hfs"}, {"pictures/disk/Café.png", "pictures/disk/Art/Shapes.png"},
     false, "elsewhere", false, 0, true},
};

// An HFS volume of two pictures, one in a folder, made by hfsutils (which
// keeps its current volume in $HOME).
void MakeDiskImage(const fs::path &folder)
{
    const std::string command = "cd '" + folder.string() + "' && export HOME=\"$PWD\" && "
                                "dd if=/dev/zero of=disk.hfs bs=1k count=800 2>/dev/null && "
                                "hformat -l Pictures disk.hfs >/dev/null && hmkdir :Art && "
                                "hcopy -m cafe.mac : && hcopy -m shapes.mac :Art: && humount && rm -f .hcwd";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot make a disk image with hfsutils");
}

void PrintTo(const ProbeCase &c, std::ostream *out) { *out << c.name; }

struct ProbedRun {
    RunResult run;
    std::string probe;   // the probe's line, taken out of run.err
    std::vector<Bytes> outputs;
    bool madeElsewhere = false;
};

ProbedRun RunProbed(const ProbeCase &c, const std::vector<std::string> &extra, const std::vector<std::string> &outer)
{
    Scene scene;
    if (c.outputExists)
        for (const std::string &output : c.outputs)
            WriteBytes(scene.dir / output, {});
    if (c.diskImage)
        MakeDiskImage(scene.dir / "pictures");
    Launch launch;
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The probe comes before the sanitizers' run time in a sanitizer build.
    launch.wrapper = {"env", "LD_PRELOAD=" SANDBOX_PROBE,
                      "SANDBOX_PROBE_SECRET=" + (scene.dir / "pictures" / "secret.txt").string(),
                      "SANDBOX_PROBE_ELSEWHERE=" + (scene.dir / c.elsewhere).string(),
                      std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    launch.wrapper.insert(launch.wrapper.end(), outer.begin(), outer.end());
    if (c.pipedInput)
        launch.pipedInput = scene.dir / "pictures" / "shapes.mac";
    // Options first: the thumbnailer entry ends its options with "--".
    std::vector<std::string> args = extra;
    args.insert(args.end(), c.args.begin(), c.args.end());

    ProbedRun result;
    result.run = ConverterProcess(args, scene.dir.path(), launch).Wait();
    std::smatch line;
    if (std::regex_search(result.run.err, line, std::regex("sandbox-probe: [^\n]*\n"))) {
        result.probe = line.str();
        result.run.err.erase(static_cast<std::size_t>(line.position()), line.str().size());
    }
    for (const std::string &output : c.outputs)
        result.outputs.push_back(ReadBytes(scene.dir / output));
    if (c.outputs.empty())
        result.outputs.emplace_back(result.run.out.begin(), result.run.out.end());
    result.madeElsewhere = fs::exists(scene.dir / c.elsewhere / "made-by-the-probe");
    return result;
}

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, EveryAttemptFailsAndTheOutputIsTheSame)
{
    const ProbeCase &c = GetParam();
    ProbedRun confined = RunProbed(c, {}, c.outer);
    ProbedRun unconfined = RunProbed(c, {"--no-sandbox"}, c.outer);

    // What is said is what an unconfined run says.
    EXPECT_EQ(confined.run.status, c.status) << confined.run.err;
    EXPECT_EQ(confined.run.err, unconfined.run.err);
    EXPECT_TRUE(std::regex_match(confined.probe, std::regex("sandbox-probe: read (EACCES|EPERM), "
                                                            "create (EACCES|EPERM), socket EPERM, "
                                                            "spawn (EACCES|EPERM)\n")))
        << confined.probe;
    EXPECT_FALSE(confined.madeElsewhere);

    // The probe itself finds everything open to a run without confinement.
    EXPECT_EQ(unconfined.run.status, c.status) << unconfined.run.err;
    EXPECT_EQ(unconfined.probe, "sandbox-probe: read allowed, create allowed, socket allowed, spawn allowed\n");
    EXPECT_TRUE(unconfined.madeElsewhere);

    ASSERT_EQ(confined.outputs.size(), unconfined.outputs.size());
    for (std::size_t k = 0; k < confined.outputs.size(); ++k) {
        EXPECT_FALSE(confined.outputs[k].empty()) << k;
        EXPECT_EQ(confined.outputs[k], unconfined.outputs[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto &row) { return std::string(row.param.name); });

// The ABI the converter applies: the kernel's, up to the newest it knows.
int ExpectedLandlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(std::min(abi, 6L)) : 0;
}

// -v's line, as this kernel has it, and as one without the means has it:
// there the converter works as before, unconfined.
TEST(Confinement, VerboseSaysWhichIsInForce)
{
    const int abi = ExpectedLandlockAbi();
    const std::string inForce = abi > 0 ? "confined: Landlock (ABI " + std::to_string(abi) + "), seccomp filter"
                                        : "confined: seccomp filter (Landlock: not in this kernel)";
    const ProbeCase single{"", {"-v", "pictures/shapes.mac", "-o", "out/shapes.png"}, {"out/shapes.png"}};
    struct Row {
        const char *name;
        std::vector<std::string> extra, outer;
        std::string line;
        bool probeAllowed;
    } rows[] = {
        {"default", {}, {}, "pelorin-convert: " + inForce, false},
        {"--no-sandbox", {"--no-sandbox"}, {}, "pelorin-convert: not confined (--no-sandbox)", true},
        {"a kernel without either", {}, {KERNEL_WITHOUT_CONFINEMENT},
         "pelorin-convert: not confined (Landlock: not in this kernel; seccomp: not in this kernel)", true},
        // An older Landlock takes the rules of its own ABI.
        {"a kernel of Landlock ABI 3", {}, {KERNEL_WITHOUT_CONFINEMENT, "--landlock-abi-3"},
         abi >= 3 ? "pelorin-convert: confined: Landlock (ABI 3), seccomp filter" : "pelorin-convert: " + inForce,
         false},
    };
    std::vector<Bytes> reference;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProbedRun probed = RunProbed(single, row.extra, row.outer);
        EXPECT_EQ(probed.run.status, 0) << probed.run.err;
        EXPECT_EQ(probed.run.confinement, row.line);
        EXPECT_EQ(probed.run.err, "pelorin-convert: pictures/shapes.mac: written to out/shapes.png\n");
        EXPECT_EQ(probed.probe.find("allowed, spawn allowed") != std::string::npos, row.probeAllowed)
            << probed.probe;
        if (reference.empty())
            reference = probed.outputs;
        EXPECT_EQ(probed.outputs, reference);
    }
}

}   // namespace
