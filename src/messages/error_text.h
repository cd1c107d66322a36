// The system's wording of an errno value, safe to call from several threads.
#pragma once

#include <string>

// The text that strerror gives for `error` ("No such file or directory",
// "Unknown error 4711"), taken through strerror_r, which keeps no state
// between calls.
std::string errorText(int error);
