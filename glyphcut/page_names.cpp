// The names of a page's files in its sample folder, and what tells them from
// those of the run's other pages when several pages share that folder.
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr const char* kResultName = "Saida Rastreamento";

// The folder as one spelling: absolute, "." and ".." resolved, and the
// symbolic links of the part that exists followed.
std::string folderKey(const std::string& folder) {
  std::string path = folder.empty() ? std::string(".") : folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::filesystem::path key = std::filesystem::weakly_canonical(absolute, error);
  if (error) key = absolute.lexically_normal();
  std::string text = key.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::vector<std::string> pageTags(std::span<const std::string> pages) {
  std::map<std::string, int> seen;
  std::set<std::string> taken;
  std::vector<std::string> tags;
  for (const std::string& page : pages) {
    const std::string stem = std::filesystem::path(page).stem().string();
    int times = ++seen[stem];
    std::string tag = times == 1 ? stem : stem + '_' + std::to_string(times);
    while (taken.count(tag) != 0) tag = stem + '_' + std::to_string(++times);
    taken.insert(tag);
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::vector<bool> sharedFolders(std::span<const std::string> folders) {
  std::vector<std::string> keys;
  std::map<std::string, int> count;
  for (const std::string& folder : folders) {
    keys.push_back(folderKey(folder));
    ++count[keys.back()];
  }
  std::vector<bool> shared;
  for (const std::string& key : keys) shared.push_back(count[key] > 1);
  return shared;
}

std::string resultFileName(const RunState& state) {
  const std::string tag = state.pageTag.empty() ? std::string() : " " + state.pageTag;
  return state.sampleDir + kResultName + tag + ".tga";
}

}  // namespace glyphcut
