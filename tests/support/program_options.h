#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::test {

// Options a test program takes on its command line beside GoogleTest's own, as
// "--name=value"; kept by the program's entry before GoogleTest reads its own, so that
// a table of cases may be made from them.
void keepProgramOptions(int argc, char** argv);
std::optional<std::string> programOption(std::string_view name);

} // namespace velmora::test
