// Checking the image bank and loading it into the training set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drill.h"

namespace netdrill {

// The path of a bank file: the folder, '/', and the file name.
std::string bankFilePath(const std::string& bankDir, const std::string& fileName);

// At most this many bad files are listed; a count stands for the others.
inline constexpr std::size_t kListedProblems = 10;

// Whether every file of the bank can be read within `memoryBudget` bytes
// each (the image and what its reader takes while decoding it). When not,
// prints why: that the folder cannot be used, or how many files are bad, the
// first kListedProblems of them as "<path>: <reason>" and "... e mais <count>"
// for the rest. Each file is only probed (imageFileProbe); whether the image
// is 20 x 20 is left to loadTrainingSet.
bool checkBank(const std::string& bankDir, int samples, std::uint64_t memoryBudget);

// Allocates the training set (all values 0) and fills it from bankDir, for
// N = run.samples: "s_n.tga" (n = 1..N) into training vector n - 1 of row s with 1 - blue,
// then "Teste_s.tga" into vector N with 3 * (1 - blue), each value clamped to
// 0..1 and stored at index x * 20 + y. Prints every training image's path.
// An image that is not 20 x 20 is refused with a message and its path, and
// loading stops there: the result is true only when the whole bank was loaded.
// Files are read in any format the image store reads; one that cannot be read
// is refused the same way, with the reason after its path.
bool loadTrainingSet(DrillRun& run, const std::string& bankDir);

}  // namespace netdrill
