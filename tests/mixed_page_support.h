// The bundled mixed page's truth and the digits that a glyphcut transcript
// reads, for the tests that read that page.
#pragma once

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace mixedpage {

// The true digit of every symbol of data/pages/mixed.tga, in glyphcut's numbering order.
inline std::vector<int> truth() {
  const std::string text =
      testsupport::readText(std::filesystem::path(SOURCE_DIR) / "data" / "pages" / "mixed.txt");
  std::vector<int> digits;
  const std::regex line("([0-9])\n");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    digits.push_back(std::stoi((*it)[1]));
  return digits;
}

// The digit recognised for every symbol, by symbol number, from glyphcut's
// "Simbolo:%d  Numero: %d" lines.
inline std::map<int, int> recognisedDigits(const std::string& transcript) {
  const std::regex line("Simbolo:([0-9]+)  Numero: ([0-9]+)\n\n");
  std::map<int, int> digits;
  for (std::sregex_iterator it(transcript.begin(), transcript.end(), line), end; it != end; ++it)
    digits[std::stoi((*it)[2])] = std::stoi((*it)[1]);
  return digits;
}

// How many symbols were read as the digit that the truth names for their number.
inline int correctByNumber(const std::map<int, int>& digits) {
  const std::vector<int> want = truth();
  int correct = 0;
  for (const auto& [number, digit] : digits)
    if (number >= 1 && number <= static_cast<int>(want.size()) && want[number - 1] == digit)
      ++correct;
  return correct;
}

}  // namespace mixedpage
