// The record netdrill keeps beside a network: which network the page is read
// with, and the sample shape it was trained on.
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "glyphcut.h"
#include "net_record.h"

namespace glyphcut {

namespace {

// The whole file, or nullopt when it is not there or cannot be read.
std::optional<std::string> readRecordFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

// "<folder> (<samples>), ..." of every bank of the record.
std::string bankList(const NetRecord& record) {
  std::string list;
  for (const NetRecordBank& bank : record.banks) {
    if (!list.empty()) list += ", ";
    list += bank.folder + " (" + std::to_string(bank.samples) + ")";
  }
  return list;
}

void printRecordLine(const RunState& state, const NetRecord& record) {
  std::fprintf(state.err,
               "glyphcut: rede %s, de %s %s: bancos %s; %lld passos, semente %u, %d copias "
               "distorcidas por amostra, amostragem %s\n",
               state.networkBase.c_str(), record.program.c_str(), record.version.c_str(),
               bankList(record).c_str(), record.steps, record.seed, record.augment,
               record.sampling.c_str());
}

}  // namespace

void applyNetworkRecord(RunState& state) {
  state.sampleShape = state.sampleSetting.value_or(SampleShape::box);
  if (!state.network) return;
  const std::string path = netRecordPath(state.networkBase);
  const std::optional<std::string> text = readRecordFile(path);
  if (!text) return;
  std::string problem;
  const std::optional<NetRecord> record = netRecordParse(*text, problem);
  const std::optional<SampleShape> shape =
      record ? parseSampleShape(record->sampling) : std::nullopt;
  if (!shape) {
    if (record) problem = "amostragem desconhecida: " + record->sampling;
    std::fprintf(state.err, "glyphcut: aviso: registro %s ignorado (%s)\n", path.c_str(),
                 problem.c_str());
    return;
  }
  printRecordLine(state, *record);
  if (state.sampleSetting && *state.sampleSetting != *shape) {
    const std::string setting(sampleShapeName(*state.sampleSetting));
    std::fprintf(state.err,
                 "glyphcut: aviso: GLYPHCUT_SAMPLE=%s contradiz o registro da rede (amostragem "
                 "%s); as amostras seguem o registro\n",
                 setting.c_str(), record->sampling.c_str());
  }
  state.sampleShape = *shape;
}

}  // namespace glyphcut
