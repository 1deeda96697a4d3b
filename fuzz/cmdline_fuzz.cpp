// Fuzz target for the converter's command-line parser.  The input is the
// argument list, arguments separated by zero bytes, after the program name.
// Whatever it holds, the parser either answers help, version or a usage
// error with a message, or hands back options that the converter can run.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Each argument in a buffer of its own, so that the sanitizers see a
    // read past its terminator.
    std::vector<std::string> arguments{"pelorin-convert"};
    std::string current;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[k]);
        }
    }
    arguments.push_back(current);
    std::vector<std::vector<char>> storage;
    for (const std::string &argument : arguments)
        storage.emplace_back(argument.c_str(), argument.c_str() + argument.size() + 1);
    std::vector<char *> argv;
    for (std::vector<char> &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const ParsedCommandLine parsed = ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
    // getopt may reorder argv but not change the arguments themselves.
    for (std::size_t k = 0; k < storage.size(); ++k)
        FUZZ_CHECK(std::string(storage[k].data()) == arguments[k]);

    using Action = ParsedCommandLine::Action;
    const Options &options = parsed.options;
    switch (parsed.action) {
    case Action::UsageError:
        FUZZ_CHECK(!parsed.error.empty());
        break;
    case Action::Help:
    case Action::Version:
        break;
    case Action::Run: {
        FUZZ_CHECK(parsed.error.empty());
        FUZZ_CHECK(!options.inputs.empty());
        FUZZ_CHECK(!options.output || !options.output->empty());
        FUZZ_CHECK(!options.output || *options.output != "-" || options.inputs.size() == 1);
        FUZZ_CHECK(options.mode != Mode::Info || (!options.output && !options.format));
        FUZZ_CHECK((options.mode == Mode::Thumbnail) == (options.thumbnailSize != 0));
        FUZZ_CHECK(options.thumbnailSize >= 0 && options.thumbnailSize <= 65535);
        FUZZ_CHECK(options.mode != Mode::Thumbnail || options.format != Format::Pbm);
        // After "--" every argument is an input, when nothing before it
        // could take "--" as its value.
        std::size_t end = 1;
        bool plain = true;
        for (; end < arguments.size() && arguments[end] != "--"; ++end) {
            const std::string &argument = arguments[end];
            if (argument.size() > 1 && argument[0] == '-' && argument != "--info" && argument != "--patterns")
                plain = false;
        }
        if (plain && end < arguments.size()) {
            const std::size_t after = arguments.size() - end - 1;
            FUZZ_CHECK(options.inputs.size() >= after);
            for (std::size_t k = 0; k < after; ++k)
                FUZZ_CHECK(options.inputs[options.inputs.size() - after + k] == arguments[end + 1 + k]);
        }
        break;
    }
    }

    // The parser starts afresh each time: the same arguments give the same answer.
    std::vector<std::vector<char>> again;
    for (const std::string &argument : arguments)
        again.emplace_back(argument.c_str(), argument.c_str() + argument.size() + 1);
    std::vector<char *> argv2;
    for (std::vector<char> &argument : again)
        argv2.push_back(argument.data());
    argv2.push_back(nullptr);
    const ParsedCommandLine second = ParseCommandLine(static_cast<int>(arguments.size()), argv2.data());
    FUZZ_CHECK(second.action == parsed.action && second.error == parsed.error);
    FUZZ_CHECK(second.options.inputs == options.inputs && second.options.output == options.output);
    return 0;
}
