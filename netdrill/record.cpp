/*
 * Gathers what made the run's network and writes it as JSON beside the saved files. drillRecord
 * only copies values out of the run, its settings and its plan; saveRecord then does the writing.
 * The answers it stores come from the last test report, so they predate the training steps taken
 * after that report.
 */
#include "record.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include "error_text.h"
#include "project_version.h"
#include "replace_file.h"

namespace netdrill {

NetRecord drillRecord(const DrillRun& run, const DrillSettings& settings, const BankPlan& plan) {
  NetRecord record{.program = "netdrill",
                   .version = kProjectVersion,
                   .banks = {},
                   .steps = settings.steps,
                   .seed = settings.seed,
                   .augment = plan.augment,
                   .sampling = std::string(sampleShapeName(plan.shape))};
  for (std::size_t f = 0; f < plan.folders.size(); ++f) {
    NetRecordBank bank{.folder = plan.folders[f].dir, .samples = plan.folders[f].samples,
                       .testAnswers = {}};
    // testAnswers runs folder by folder, ten answers each, so folder 1 takes entries 10 to 19. A
    // folder whose ten are not all there keeps an empty list.
    const std::size_t first = f * kSymbols;
    if (run.testAnswers.size() >= first + kSymbols)
      bank.testAnswers.assign(run.testAnswers.begin() + static_cast<std::ptrdiff_t>(first),
                              run.testAnswers.begin() + static_cast<std::ptrdiff_t>(first + kSymbols));
    record.banks.push_back(std::move(bank));
  }
  return record;
}

void saveRecord(const NetRecord& record, const std::string& baseName) {
  const std::string path = netRecordPath(baseName);
  const std::string text = netRecordJson(record);
  const WriteResult result = replaceFileContents(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (result.outcome == WriteOutcome::written) return;
  // A failed removal, as when there was no earlier record, only shortens the warning.
  const bool removed = std::remove(path.c_str()) == 0;
  std::fprintf(stderr, "netdrill: aviso: o registro %s nao pode ser gravado (%s)%s\n", path.c_str(),
               errorText(result.error).c_str(),
               removed ? "; o registro anterior foi removido" : "");
}

}  // namespace netdrill
