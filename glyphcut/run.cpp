// The run of one page: the checks before the prompt, the network, both reads
// of the page, the phases, the result image and the reports.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "error_text.h"
#include "glyphcut.h"
#include "image_file.h"
#include "image_messages.h"
#include "replace_file.h"
#include "reports.h"

namespace glyphcut {

namespace {

constexpr const char* kScale = "|0 ******** 50 ********* 100|\n";
constexpr const char* kNetworkName = "Rede01";
constexpr const char* kSampleFolderName = "Teste/";

void reportPageProblem(const RunState& state, const ImageFileInfo& info) {
  std::fprintf(state.err, "erro na leitura de %s: %s\n", state.inputPath.c_str(),
               imageProblemText(info).c_str());
}

// The page is opened twice, so it must be a file that can be read twice: a
// pipe or a device would deliver its bytes once and then block the second
// read. False, after a message, for those. A missing page or a folder is left
// to the probe, which gives the system's reason.
bool pageIsPlainFile(const RunState& state) {
  std::error_code error;
  const auto status = std::filesystem::status(state.inputPath, error);
  if (error) return true;
  using std::filesystem::file_type;
  const file_type type = status.type();
  if (type == file_type::fifo || type == file_type::socket || type == file_type::character ||
      type == file_type::block) {
    std::fprintf(state.err,
                 "A imagem %s nao e um arquivo comum (pipe ou dispositivo); informe um arquivo.\n",
                 state.inputPath.c_str());
    return false;
  }
  return true;
}

// Whether the page can be read, from its header, before the user is asked
// anything, and whether the run it needs fits the memory budget; `need` gets
// what the run holds at its peak. False, after a message naming the page and
// the reason, when it cannot.
bool pageCanBeRead(const RunState& state, std::uint64_t& need) {
  const ImageFileInfo info = imageFileProbe(state.inputPath);
  if (info.problem != ImageProblem::none) {
    reportPageProblem(state, info);
    return false;
  }
  return pageFitsMemoryBudget(state, info, need);
}

// The folder as std::filesystem takes it: without the closing '/', which
// some of its calls read as one more, empty, part.
std::filesystem::path folderPath(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Creates the sample folder (and the folders above it) when it is missing,
// and says so. False, after a message with the system's reason, when it
// cannot be made (a file of that name).
bool sampleFolderReady(const RunState& state) {
  std::error_code error;
  const std::filesystem::path folder = folderPath(state.sampleDir);
  if (std::filesystem::is_directory(folder, error)) return true;
  // The folders above it first (an -o folder may lie deeper than one level);
  // when they cannot be made, making the folder itself says why.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (std::filesystem::create_directory(folder, error)) {
    std::fprintf(state.err, "Pasta de amostras %s criada.\n", state.sampleDir.c_str());
    return true;
  }
  if (!error) return true;  // made meanwhile by someone else
  std::fprintf(state.err, "A pasta de amostras %s nao pode ser criada: %s\n",
               state.sampleDir.c_str(), errorText(error.value()).c_str());
  return false;
}

// Whether files can be created in the sample folder: one is created there
// and removed at once (permissions alone do not tell, for root or on a file
// system mounted read-only). False, after a message with the system's reason.
bool sampleFolderWritable(const RunState& state) {
  ReplacementFile probe;
  if (replacementOpen(probe, resultFileName(state))) return true;
  std::fprintf(state.err, "glyphcut: nao e possivel gravar na pasta de amostras %s: %s\n",
               state.sampleDir.c_str(), errorText(probe.result.error).c_str());
  return false;
}

std::string networkProblem(const NetLoadResult& load) {
  switch (load.problem) {
    case NetLoadProblem::descriptorUnreadable:
    case NetLoadProblem::weightsUnreadable:
      return "arquivo .nnt ou .bin ausente ou ilegivel";
    case NetLoadProblem::weightsLength:
      return "arquivo .bin de " + std::to_string(load.weightsBytes) + " bytes, o .nnt pede " +
             std::to_string(load.expectedBytes);
    case NetLoadProblem::none:
    case NetLoadProblem::descriptorMalformed:
    case NetLoadProblem::shapeRefused:
      break;
  }
  return "arquivos com conteudo invalido";
}

// A network as loaded for recognition.
struct NetworkLoad {
  NetPtr network;       // empty when it cannot be used
  std::string echo;     // the descriptor's layer lines, as the loader read them
  std::string problem;  // why it cannot be used, after "rede <base> "; "" when it can
};

NetworkLoad loadNetworkAt(const std::string& base) {
  NetworkLoad result;
  const NetLoadResult load = netLoadPair(base, result.network);
  result.echo = netLayerEcho(load);
  if (load.problem != NetLoadProblem::none || !result.network) {
    result.network.reset();
    result.problem = "nao carregada (" + networkProblem(load) + ")";
  } else if (result.network->layers < 1 || result.network->sizes[0] != kInputCount) {
    result.problem = "tem " +
                     std::to_string(result.network->layers < 1 ? 0 : result.network->sizes[0]) +
                     " neuronios na entrada em vez de " + std::to_string(kInputCount);
    result.network.reset();
  }
  return result;
}

void reportAskedNetwork(const RunSettings& state, const NetworkLoad& load) {
  std::fprintf(state.err, "glyphcut: rede %s %s\n", state.networkBase.c_str(),
               load.problem.c_str());
}

// Both reads of the page and the ink map sized to it. False, after a message,
// when a read fails, the map cannot be had or the two reads disagree.
bool readPage(RunState& state) {
  const auto readOnce = [&state](ImagePtr& image) {
    ImageFileRead page = imageFileRead(state.inputPath);
    if (page.info.problem != ImageProblem::none) {
      reportPageProblem(state, page.info);
      return false;
    }
    image = std::move(page.image);
    return true;
  };
  if (!readOnce(state.pageImage)) return false;
  state.pageWidth = state.pageImage->width;
  state.pageHeight = state.pageImage->height;
  state.scale.pageWidth = state.pageWidth;
  state.scale.pageHeight = state.pageHeight;
  if (!readOnce(state.resultImage)) return false;
  if (state.resultImage->width != state.pageImage->width ||
      state.resultImage->height != state.pageImage->height) {
    std::fprintf(state.err, "Erro: a imagem %s mudou entre as duas leituras\n",
                 state.inputPath.c_str());
    return false;
  }
  if (!allocateInkMap(state)) {
    std::fprintf(state.err, "Memoria insuficiente para o mapa de tinta de %d x %d pixels\n",
                 state.pageWidth, state.pageHeight);
    return false;
  }
  return true;
}

void releasePage(RunState& state) {
  imageFree(state.resultImage);
  imageFree(state.pageImage);
  state.inkMap = {};
}

// Prints a line of the transcript that a quiet run leaves out.
void printUnlessQuiet(const RunState& state, const char* text) {
  if (state.quiet) return;
  std::fputs(text, state.out);
  std::fflush(state.out);
}

void printPhase(const RunState& state, const char* title) {
  if (state.quiet) return;
  std::fputs(title, state.out);
  std::fputs(kScale, state.out);
  std::fflush(state.out);
}

void reportWriteFailure(std::FILE* err, const std::string& path) {
  std::fprintf(err, "Erro ao gravar %s: arquivo incompleto (disco cheio?)\n", path.c_str());
  std::fflush(err);
}

void reportCreateFailure(std::FILE* err, const std::string& path, int error) {
  std::fprintf(err, "Erro ao gravar %s: o arquivo nao pode ser criado (%s)\n", path.c_str(),
               errorText(error).c_str());
  std::fflush(err);
}

int millisecondsSince(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void setPaths(RunState& state, const std::string& pagePath) {
  state.inputPath = pagePath;
  state.workDir = folderOf(pagePath);
  state.sampleDir = state.workDir + kSampleFolderName;
  if (!state.networkAsked) state.networkBase = state.workDir + kNetworkName;
}

bool readWord(std::FILE* in, std::string& word) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return false;
  std::string read;
  while (c != EOF && !std::isspace(c)) {
    read.push_back(static_cast<char>(c));
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  word = std::move(read);
  return true;
}

bool isPlainName(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool pageReady(const RunState& state, std::uint64_t& memoryNeed) {
  return pageIsPlainFile(state) && pageCanBeRead(state, memoryNeed) && sampleFolderReady(state) &&
         sampleFolderWritable(state);
}

bool askedNetworkUsable(const RunSettings& state) {
  if (!state.networkAsked) return true;
  const NetworkLoad load = loadNetworkAt(state.networkBase);
  if (load.problem.empty()) return true;
  reportAskedNetwork(state, load);
  return false;
}

bool loadNetwork(RunState& state) {
  NetworkLoad load = loadNetworkAt(state.networkBase);
  // The layer lines the descriptor holds, as the loader reads them; a quiet
  // run leaves them out.
  if (!state.quiet) std::fputs(load.echo.c_str(), state.out);
  if (load.problem.empty()) {
    state.network = std::move(load.network);
    return true;
  }
  if (state.networkAsked) {
    reportAskedNetwork(state, load);
    return false;
  }
  std::fprintf(state.err, "Aviso: rede %s %s; reconhecimento desligado.\n",
               state.networkBase.c_str(), load.problem.c_str());
  return true;
}

bool reportedWrite(std::FILE* err, const std::string& path, const WriteResult& result) {
  switch (result.outcome) {
    case WriteOutcome::written:
      return true;
    case WriteOutcome::notCreated:
      reportCreateFailure(err, path, result.error);
      return false;
    case WriteOutcome::incomplete:
      reportWriteFailure(err, path);
      return false;
  }
  return false;
}

namespace {

// The page made ready for binarisation and sampling: at "auto", divided by its
// paper. The result image keeps the page's own pixels.
void prepareInk(RunState& state) {
  if (state.thresholdMode == ThresholdMode::automatic)
    normalizeToPaper(*state.pageImage, estimatePaperSum(*state.pageImage));
}

// At the standard threshold, a page that is mostly ink is most likely on
// paper too dark for it.
void warnIfMostlyInk(const RunState& state) {
  if (state.thresholdMode != ThresholdMode::standard || !mostlyInk(state)) return;
  std::fputs(
      "Aviso: mais da metade da pagina e tinta; se o papel for cinza ou escuro, use "
      "GLYPHCUT_THRESHOLD=auto.\n",
      state.err);
}

// Writes the result image in place of the previous one, which a failure leaves
// as it was. False, after a message naming the file, when it fails.
bool writeResultImage(const RunState& state) {
  const std::string path = resultFileName(state);
  return reportedWrite(state.err, path, tgaWriteFile(path, *state.resultImage));
}

// Whether the sample names of the page fit a file name: the symbol name and
// the page's tag share what a name alone may take. False after a message.
bool sampleNamesFit(const RunState& state) {
  if (state.pageTag.empty()) return true;
  const std::size_t length = state.symbolName.size() + 1 + state.pageTag.size();
  if (length <= kMaxSymbolNameBytes) return true;
  std::fprintf(state.err,
               "Nomes de amostra longos demais para %s: nome e pagina somam %zu caracteres (no "
               "maximo %zu)\n",
               state.inputPath.c_str(), length, kMaxSymbolNameBytes);
  return false;
}

// The phases from the network to the result image; false when one failed.
bool runPhases(RunState& state, std::chrono::steady_clock::time_point start, PageReports& reports) {
  if (!sampleNamesFit(state) || !loadNetwork(state)) return false;
  applyNetworkRecord(state);

  printUnlessQuiet(state, "\nInicializando...\n");
  if (!readPage(state)) return false;
  prepareInk(state);
  printPhase(state, "\nProcurando...\n");
  if (state.scaleMode != ScaleMode::off || state.thresholdMode == ThresholdMode::local) {
    if (!preparePage(state)) return false;
  } else {
    binarizePage(state);
  }
  warnIfMostlyInk(state);
  printPhase(state, "\nSeparando...\n");
  const bool byLines = state.scaleMode != ScaleMode::off || state.splitTouching;
  if (!(byLines ? separateByLines(state) : separateSymbols(state))) return false;
  if (!state.quiet)
    std::fprintf(state.out, "Tempo Total gasto = %d ms \n", millisecondsSince(start));

  printUnlessQuiet(state, "\nSalvando imagem com resultado do procedimento...\n");
  reports = startPageReports(state);
  // Only the result image is read from here on.
  imageFree(state.pageImage);
  state.inkMap = {};
  return true;
}

void reportOutOfMemory(const RunState& state) {
  std::fprintf(state.err, "glyphcut: memoria insuficiente para ler %s\n", state.inputPath.c_str());
}

}  // namespace

bool cutPage(RunState& state, std::chrono::steady_clock::time_point start, PageReports& reports) {
  try {
    if (runPhases(state, start, reports)) return true;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(state);
  }
  releasePage(state);
  return false;
}

bool savePage(RunState& state, PageReports& reports, bool cut) {
  bool read = false;
  try {
    const bool written = cut && writeResultImage(state);
    read = finishPageReports(state, reports, written);
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(state);
  }
  releasePage(state);
  std::fflush(state.out);
  std::fflush(state.err);
  return read;
}

bool runPage(RunState& state, std::chrono::steady_clock::time_point start) {
  PageReports reports;
  const bool cut = cutPage(state, start, reports);
  return savePage(state, reports, cut);
}

}  // namespace glyphcut
