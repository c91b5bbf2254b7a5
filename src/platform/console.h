#pragma once
// What command-line tools need of the console: their arguments as UTF-8
// (Windows hands a console program its arguments in the ANSI code page) and
// a console that shows UTF-8 output as such.

#include <string>
#include <vector>

namespace nimbet {

// The program's arguments after the program name, as UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Makes UTF-8 written to the standard streams display correctly. Does nothing
// where that is already so.
void useUtf8Console();

}  // namespace nimbet
