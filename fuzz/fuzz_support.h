#pragma once
// What the fuzz targets share: a check that stops the run with the input that
// broke a property (so the fuzzer keeps the input), splitting one input into
// several parts, and a private scratch folder per process.
//
// Each *_fuzz.cc defines LLVMFuzzerTestOneInput. Built with clang and
// -fsanitize=fuzzer it is a libFuzzer program (scripts/fuzz); built with the
// rest of the tests it is linked with replay_main.cc and runs the checked-in
// corpus and regression inputs as an ordinary test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A property every input must keep. Sanitizers catch memory and undefined
// behaviour faults; this catches wrong answers.
#define NIMBET_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::nimbet::fuzz::failed(#condition, __FILE__, __LINE__))

namespace nimbet::fuzz {

[[noreturn]] void failed(const char* condition, const char* file, int line);

// Splits the input at each occurrence of "\n--\n" (at most `maxParts` parts;
// the last part keeps the rest), so one input can carry a manifest and frames,
// a base and a path, and so on, and stay readable in the corpus.
std::vector<std::string_view> splitParts(std::string_view input, std::size_t maxParts);

// A folder of this process's own, created on first use and removed at exit.
const std::string& scratchFolder();

// Removes everything inside `folder` and creates it again, empty.
void resetFolder(const std::string& folder);

// Writes a file, creating its folder; false when it cannot.
bool writeFile(const std::string& path, std::string_view bytes);

// Every file below `folder` with its bytes, by path relative to the folder
// (folders listed with a trailing "/"): a library's state, to compare before
// and after an operation.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder);

}  // namespace nimbet::fuzz
