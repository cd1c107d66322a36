// The record of how the run's network was made, written beside it.
#pragma once

#include <string>

#include "bank.h"
#include "drill.h"
#include "net_record.h"
#include "settings.h"

namespace netdrill {

// The record of the run: its plan's folders with their samples per digit and
// the last test report's answers to each folder's test images, the steps, the
// seed, the copies and the shape.
NetRecord drillRecord(const DrillRun& run, const DrillSettings& settings, const BankPlan& plan);

// Replaces the record beside the saved network `baseName` by `record`. When
// it cannot be written, the earlier record is removed, since it would
// describe another network, and a warning on standard error says so.
void saveRecord(const NetRecord& record, const std::string& baseName);

}  // namespace netdrill
