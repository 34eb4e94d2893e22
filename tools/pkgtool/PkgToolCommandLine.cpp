// PkgToolCommandLine.cpp: usage texts and getopt_long parsing of one verb's command line.
#include "PkgToolCommandLine.h"

#include "NameSelection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <getopt.h>
#include <sched.h>
#include <thread>

namespace pkgtool {

namespace {

// optionName returns "-v" for an option with a letter, "--zip" for one without.
std::string optionName(const OptionSpec& option) {
    return option.letter < kLongOnly ? std::string("--") + option.longName
                                     : std::string("-") + option.letter;
}

// optionSynopsis returns " [-v]", " [-j N]" or " [--zip]" for one option.
std::string optionSynopsis(const OptionSpec& option) {
    std::string text = " [" + optionName(option);
    if (option.valueName != nullptr)
        text += std::string(" ") + option.valueName;
    return text + "]";
}

// longWord returns the long option getopt_long has just read ("--name", without "=value"),
// or "" when that was a short one.
std::string longWord(char** argv) {
    const std::string word = optind > 0 ? argv[optind - 1] : "";
    return word.compare(0, 2, "--") == 0 ? word.substr(0, word.find('=')) : std::string();
}

std::string shortWord(int letter) {
    return std::string("-") + static_cast<char>(letter);
}

} // namespace

const VerbSpec* findVerb(const std::string& name) {
    for (const VerbSpec& verb : verbTable())
        if (name == verb.name)
            return &verb;
    return nullptr;
}

std::string usageLine(const VerbSpec& verb) {
    std::string line = std::string("pkgtool ") + verb.name;
    for (const OptionSpec& option : verb.options)
        line += optionSynopsis(option);
    return line + " " + verb.operands;
}

std::string usageText() {
    std::string text;
    for (const VerbSpec& verb : verbTable())
        text += (text.empty() ? "usage: " : "       ") + usageLine(verb) + "\n";
    return text + "       pkgtool --help | --version | VERB --help\n";
}

std::string verbHelp(const VerbSpec& verb) {
    std::string text = "usage: " + usageLine(verb) + "\n";
    if (verb.summary != nullptr)
        text += std::string(verb.summary) + "\n";
    bool names = false; // the verb takes NAMEs and -x
    for (const OptionSpec& option : verb.options) {
        std::string name = "  " + optionName(option);
        if (option.longName != nullptr && option.letter >= kLongOnly)
            name += std::string(", --") + option.longName;
        if (option.valueName != nullptr)
            name += std::string(" ") + option.valueName;
        name.resize(std::max<std::size_t>(name.size() + 2, 24), ' ');
        text += name + option.help + "\n";
        if (option.letter == 'x')
            names = true;
    }
    return names ? text + kNameSelectionHelp : text;
}

unsigned threadsOption(const Invocation& call) {
    if (!call.has('j')) {
        cpu_set_t cpus;
        if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
            return static_cast<unsigned>(CPU_COUNT(&cpus));
        return std::max(1u, std::thread::hardware_concurrency());
    }
    const std::string text = call.value('j');
    char* end = nullptr;
    errno = 0;
    const long jobs = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || jobs < 1 || jobs > 1024)
        throw UsageError{"-j takes a number of threads from 1 to 1024, not '" + text + "'"};
    return static_cast<unsigned>(jobs);
}

ParsedLine parseInvocation(const VerbSpec& verb, int argc, char** argv) {
    // ":": report a missing value apart from an unknown option. Without "+" getopt_long takes
    // options after operands too, as GNU tools and unzip do.
    std::string letters = ":h";
    std::vector<option> longOptions = {{"help", no_argument, nullptr, 'h'}};
    for (const OptionSpec& declared : verb.options) {
        if (declared.letter >= kLongOnly) {
            letters += declared.letter;
            if (declared.valueName != nullptr)
                letters += ':';
        }
        if (declared.longName != nullptr)
            longOptions.push_back({declared.longName,
                                   declared.valueName != nullptr ? required_argument : no_argument,
                                   nullptr, declared.letter});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ParsedLine parsed;
    opterr = 0;
    optind = 0; // glibc: start afresh, argv[0] being the verb
    for (;;) {
        const int letter = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr);
        if (letter == -1)
            break;
        if (letter == 'h') {
            parsed.help = true;
            return parsed;
        }
        // An unknown short option sets optopt; for an unknown long one it is 0. A missing value
        // is always at the end of the word just read.
        if (letter == '?')
            throw UsageError{"unknown option " +
                             (optopt != 0 ? shortWord(optopt) : longWord(argv))};
        if (letter == ':') {
            const std::string word = longWord(argv);
            throw UsageError{"option " + (word.empty() ? shortWord(optopt) : word) +
                             " needs a value"};
        }
        parsed.call.options.emplace_back(static_cast<char>(letter),
                                         optarg != nullptr ? optarg : "");
    }
    parsed.call.operands.assign(argv + optind, argv + argc);
    const std::size_t count = parsed.call.operands.size();
    if (count < verb.minOperands || count > verb.maxOperands)
        throw UsageError{
            std::string(count < verb.minOperands ? "missing operands" : "too many operands") +
            " for " + verb.name};
    return parsed;
}

} // namespace pkgtool
