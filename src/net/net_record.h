// The record of how a network was made, kept as a JSON file beside its two
// network files: the banks it learnt from, the training's settings and the
// answers of its last test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One image bank the network learnt from.
struct NetRecordBank {
  std::string folder;  // as it was given to the trainer
  int samples = 0;     // training images per digit taken from it
  std::vector<int> testAnswers;  // the answer of the last test to each test image, in order
};

struct NetRecord {
  std::string program;  // the trainer's name
  std::string version;  // the trainer's version
  std::vector<NetRecordBank> banks;
  long long steps = 0;
  std::uint32_t seed = 0;
  int augment = 0;       // distorted copies per training image
  std::string sampling;  // how the samples were laid on their grid: "box" or "aspect"
};

// The record as JSON text, one key a line, strings escaped; ends in a line end.
std::string netRecordJson(const NetRecord& record);

// The record that netRecordJson wrote, or another JSON text of the same keys.
// nullopt when the text is not JSON or a key is missing or of the wrong type;
// `problem` then says which (in Portuguese).
std::optional<NetRecord> netRecordParse(std::string_view text, std::string& problem);

// The path of the record of the network `base` (its path without .nnt/.bin).
std::string netRecordPath(const std::string& base);
