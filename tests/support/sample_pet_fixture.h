#pragma once
// The project's sample pet for tests, written once and copied where a test
// needs it. Generating it costs seconds; copying it, milliseconds. The copy
// comes from NIMBET_SAMPLE_PET_DIR when that names a written pet (the build
// writes one for ctest), else from a folder written on first use in this
// process.

#include <string>

namespace nimbet {

// Copies the sample pet into `folder` (created when missing); false when it
// could not be written or copied.
bool copySamplePet(const std::string& folder);

}  // namespace nimbet
