/*
 * Keeps a test program's command-line words, past the program's name, and finds the value after
 * "--name=" among them; until keepProgramOptions runs, nothing is found.
 */
#include "tests/support/program_options.h"

#include <vector>

namespace velmora::test {
namespace {

std::vector<std::string>& options()
{
    static std::vector<std::string> kept;
    return kept;
}

} // namespace

void keepProgramOptions(int argc, char** argv)
{
    options().assign(argv + 1, argv + argc);
}

std::optional<std::string> programOption(std::string_view name)
{
    const std::string prefix = "--" + std::string(name) + "=";
    // The first match wins.
    for (const std::string& option : options())
        if (option.starts_with(prefix))
            return option.substr(prefix.size());
    return std::nullopt;
}

} // namespace velmora::test
