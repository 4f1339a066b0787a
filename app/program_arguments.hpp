// The arguments after the program's name, in UTF-8 as the rest of the program takes every name,
// however the system hands them over (on Windows: in UTF-16, whatever the code page).
#pragma once

#include <string>
#include <vector>

namespace ihex2sim {

std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace ihex2sim
