#include "error_text.h"

#include <cstring>
#include <vector>

std::string errorText(int error) {
  std::vector<char> buffer(256);
  // The GNU form: it returns the text, which may or may not be in `buffer`.
  return ::strerror_r(error, buffer.data(), buffer.size());
}
