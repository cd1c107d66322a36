// The memory a run needs, told from the page's header before anything is
// decoded, and the budget it must fit.
#include <cstdio>

#include "glyphcut.h"
#include "memory_budget.h"
#include "orientation.h"

namespace glyphcut {

namespace {

// One part of what a run holds at its peak.
struct MemoryTerm {
  const char* what;  // for the message: "duas copias da pagina"
  std::uint64_t bytes;
};

// What a run on a page of this header holds at its peak, part by part.
std::vector<MemoryTerm> runMemoryNeed(const ImageFileInfo& page) {
  const std::uint64_t pixels = std::uint64_t(page.width) * std::uint64_t(page.height);
  return {
      {"duas copias da pagina", 2 * 3 * pixels},
      {"mapa de tinta", pixels},
      {"decodificador", page.decoderBytes},
      {"pagina desvirada", orientationExtraBytes(page.width, page.height, page.orientation)},
  };
}

std::uint64_t totalBytes(const std::vector<MemoryTerm>& terms) {
  std::uint64_t total = 0;
  for (const MemoryTerm& term : terms) total += term.bytes;
  return total;
}

}  // namespace

bool pageFitsMemoryBudget(const RunState& state, const ImageFileInfo& page, std::uint64_t& need) {
  const std::vector<MemoryTerm> terms = runMemoryNeed(page);
  need = totalBytes(terms);
  if (need <= state.memoryBudget) return true;
  std::string parts;
  for (const MemoryTerm& term : terms) {
    if (term.bytes == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += std::string(term.what) + " " + byteCountText(term.bytes);
  }
  std::fprintf(state.err,
               "glyphcut: a pagina %s (%d x %d pixels) precisa de %s de memoria (%s), mais que o "
               "limite de %s (GLYPHCUT_MAX_MEMORY)\n",
               state.inputPath.c_str(), page.width, page.height, byteCountText(need).c_str(),
               parts.c_str(), byteCountText(state.memoryBudget).c_str());
  return false;
}

}  // namespace glyphcut
