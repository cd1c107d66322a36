/*
 * Turns a training record into JSON text and back, and names the file that holds it. Writing and
 * parsing spell out the same key names, so a key changed in one must change in the other. Parsing
 * is all or nothing: the first problem found ends it with nullopt, and extra keys are ignored.
 */
#include "net_record.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The value of `key` in `object` as T; false, with the problem, when it is
// missing or of another type.
template <typename T>
bool take(const Json& object, const char* key, T& target, std::string& problem) {
  const auto found = object.find(key);
  if (found == object.end()) {
    problem = std::string("chave ausente: ") + key;
    return false;
  }
  try {
    target = found->get<T>();
  } catch (const Json::exception&) {
    problem = std::string("valor de tipo errado em ") + key;
    return false;
  }
  return true;
}

// The object check comes first because find on a non-object just returns end, which would be
// reported as a missing key.
bool takeBank(const Json& entry, NetRecordBank& bank, std::string& problem) {
  if (!entry.is_object()) {
    problem = "banco que nao e um objeto";
    return false;
  }
  return take(entry, "folder", bank.folder, problem) &&
         take(entry, "samples", bank.samples, problem) &&
         take(entry, "test_answers", bank.testAnswers, problem);
}

}  // namespace

std::string netRecordJson(const NetRecord& record) {
  Json banks = Json::array();
  for (const NetRecordBank& bank : record.banks) {
    banks.push_back(
        {{"folder", bank.folder}, {"samples", bank.samples}, {"test_answers", bank.testAnswers}});
  }
  const Json json = {{"program", record.program}, {"version", record.version},
                     {"banks", banks},            {"steps", record.steps},
                     {"seed", record.seed},       {"augment", record.augment},
                     {"sampling", record.sampling}};
  // With the replace handler, bytes that are not valid UTF-8, say in a folder name, become U+FFFD
  // instead of making dump throw.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<NetRecord> netRecordParse(std::string_view text, std::string& problem) {
  // With false as the last argument, bad syntax gives a discarded value, not an exception.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    problem = "nao e um objeto JSON";
    return std::nullopt;
  }
  NetRecord record;
  Json banks;
  if (!take(json, "program", record.program, problem) ||
      !take(json, "version", record.version, problem) || !take(json, "banks", banks, problem) ||
      !take(json, "steps", record.steps, problem) || !take(json, "seed", record.seed, problem) ||
      !take(json, "augment", record.augment, problem) ||
      !take(json, "sampling", record.sampling, problem))
    return std::nullopt;
  // Taking banks as Json accepts a value of any type, so the array check happens here; an empty
  // array passes and gives no banks.
  if (!banks.is_array()) {
    problem = "valor de tipo errado em banks";
    return std::nullopt;
  }
  for (const Json& entry : banks) {
    NetRecordBank bank;
    if (!takeBank(entry, bank, problem)) return std::nullopt;
    record.banks.push_back(std::move(bank));
  }
  return record;
}

std::string netRecordPath(const std::string& base) {
  return base + ".json";
}
