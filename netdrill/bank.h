// Loading the image bank into the training set.
#pragma once

#include <string>

#include "drill.h"

namespace netdrill {

// The path of a bank file: the folder, '/', and the file name.
std::string bankFilePath(const std::string& bankDir, const std::string& fileName);

// Allocates the training set (all values 0) and fills it from bankDir:
// "s_n.tga" (n = 1..20) into training vector n - 1 of row s with 1 - blue,
// then "Teste_s.tga" into vector 20 with 3 * (1 - blue), each value clamped to
// 0..1 and stored at index x * 20 + y. Prints every training image's path.
// An image that is not 20 x 20 is refused with a message and its path, and
// loading stops there: the result is true only when the whole bank was loaded.
// Files are read in any format the image store reads; one that cannot be read
// is refused the same way, with the reason after its path (a TGA of an image
// type or depth that is not read then ends in its failed check).
bool loadTrainingSet(DrillRun& run, const std::string& bankDir);

}  // namespace netdrill
