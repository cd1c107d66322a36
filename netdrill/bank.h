// Checking the image bank and loading it into the training set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drill.h"
#include "sample_grid.h"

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
// is 20 x 20 is left to the loader (loadPooledTrainingSet).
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

// One folder of a pooled bank and the training images per symbol taken from it.
struct BankFolder {
  std::string dir;
  int samples = 0;
};

// What a run learns from: its folders in order, the distorted copies of every
// training image, and the sample shape the folders were cut with.
struct BankPlan {
  std::vector<BankFolder> folders;
  int augment = 0;
  SampleShape shape = SampleShape::box;
};

// The training vectors per symbol of the plan: every folder's samples, each
// with its copies; 0 when that count would not fit an int.
int pooledSamples(const BankPlan& plan);

// The training images per symbol that every digit of the folder holds,
// counting "d_1.tga", "d_2.tga", ... up to the first that is missing.
int countBankSamples(const std::string& bankDir);

// The name of the file in a bank folder that tells its sample shape.
inline constexpr const char* kBankShapeFile = "amostragem.txt";

// The sample shape a bank folder was cut with: the name in its kBankShapeFile
// ("box" or "aspect", blanks around it ignored), box when there is no such
// file. nullopt when the file cannot be read or names no shape; `problem`
// then says why.
std::optional<SampleShape> readBankShape(const std::string& bankDir, std::string& problem);

// The training set of a plan: run.samples becomes pooledSamples(plan) and
// run.tests the number of folders; symbol s's row holds, folder after folder,
// every training image (as loadTrainingSet loads it) followed by its
// plan.augment distorted copies, each from five draws of rand01 (thickness,
// rotation, shear, the scales across and down: drawDistortion) laid by
// plan.shape; then the test image of every folder. The draws are taken in
// that order as the images load, the copies made afterwards on a few threads.
// With no copies no draw is taken. Prints and refuses as loadTrainingSet does.
bool loadPooledTrainingSet(DrillRun& run, const BankPlan& plan);

}  // namespace netdrill
