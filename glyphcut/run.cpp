// The run of one page: arguments, dialogue, folders, network, the phases and
// the result image.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "glyphcut.h"
#include "image_file.h"

namespace glyphcut {

namespace {

constexpr const char* kScale = "|0 ******** 50 ********* 100|\n";
constexpr const char* kNetworkName = "Rede01";
constexpr const char* kSampleFolderName = "Teste/";
constexpr const char* kResultFileName = "Saida Rastreamento.tga";

bool isHelp(std::string_view argument) {
  return argument == "-h" || argument == "--help";
}

void reportPageProblem(const RunState& state, const std::string& reason) {
  std::printf("erro na leitura de %s: %s\n", state.inputPath.c_str(), reason.c_str());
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
    std::printf("A imagem %s nao e um arquivo comum (pipe ou dispositivo); informe um arquivo.\n",
                state.inputPath.c_str());
    return false;
  }
  return true;
}

// Whether the page can be read, from its header, before the user is asked
// anything. False, after a message naming the page and the reason, when it
// cannot. A format variant that the store does not read is named first and
// then left to the store's reader, which ends in its failed check.
bool pageCanBeRead(const RunState& state) {
  const ImageFileInfo info = imageFileProbe(state.inputPath);
  if (info.problem == ImageProblem::none) return true;
  reportPageProblem(state, info.reason);
  imageFileFailedCheck(info);
  return false;
}

// Creates the sample folder when it is missing, and says so. False, after a
// message with the system's reason, when it cannot be made (a file of that name).
bool sampleFolderReady(const RunState& state) {
  std::error_code error;
  if (std::filesystem::is_directory(state.sampleDir, error)) return true;
  if (std::filesystem::create_directory(state.sampleDir, error)) {
    std::printf("Pasta de amostras %s criada.\n", state.sampleDir.c_str());
    return true;
  }
  if (!error) return true;  // made meanwhile by someone else
  std::printf("A pasta de amostras %s nao pode ser criada: %s\n", state.sampleDir.c_str(),
              error.message().c_str());
  return false;
}

// Everything that must hold before the prompt: settings, the page, the folder.
bool readyToAsk(RunState& state) {
  return applySettings(state) && pageIsPlainFile(state) && pageCanBeRead(state) &&
         sampleFolderReady(state);
}

void askSymbolName(RunState& state) {
  state.symbolName = "Teste";
  std::fputs("Entre com o simbolo:", stdout);
  std::fflush(stdout);
  readWord(stdin, state.symbolName);
}

const char* networkProblem(int status) {
  if (status == kNetFileError) return "arquivo .nnt ou .bin ausente ou ilegivel";
  return "arquivos com conteudo invalido";
}

// Both reads of the page and the ink map sized to it. False, after a message,
// when a read fails, the map cannot be had or the two reads disagree; a TGA of
// an image type or depth that is not read ends, after its message, in the
// failed check of its header field.
bool readPage(RunState& state) {
  const auto readOnce = [&state](ImagePtr& image) {
    ImageFileRead page = imageFileRead(state.inputPath);
    if (page.info.problem != ImageProblem::none) {
      reportPageProblem(state, page.info.reason);
      imageFileFailedCheck(page.info);
      return false;
    }
    image = std::move(page.image);
    return true;
  };
  if (!readOnce(state.pageImage)) return false;
  state.pageWidth = state.pageImage->width;
  state.pageHeight = state.pageImage->height;
  if (!readOnce(state.resultImage)) return false;
  if (state.resultImage->width != state.pageImage->width ||
      state.resultImage->height != state.pageImage->height) {
    std::printf("Erro: a imagem %s mudou entre as duas leituras\n", state.inputPath.c_str());
    return false;
  }
  if (!allocateInkMap(state)) {
    std::printf("Memoria insuficiente para o mapa de tinta de %d x %d pixels\n", state.pageWidth,
                state.pageHeight);
    return false;
  }
  return true;
}

void releasePage(RunState& state) {
  imageFree(state.resultImage);
  imageFree(state.pageImage);
  state.inkMap = {};
}

void printPhase(const char* title) {
  std::fputs(title, stdout);
  std::fputs(kScale, stdout);
  std::fflush(stdout);
}

int millisecondsSince(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Two characters, the first normally the line end after the symbol name.
void waitForKey() {
  if (std::getchar() != EOF) std::getchar();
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
  state.networkBase = state.workDir + kNetworkName;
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

void loadNetwork(RunState& state) {
  const std::string& base = state.networkBase;
  NetPtr network;
  const int status = netLoad(base.c_str(), network);
  if (status != kNetOk || !network) {
    std::printf("Aviso: rede %s nao carregada (%s); reconhecimento desligado.\n", base.c_str(),
                networkProblem(status));
    return;
  }
  if (network->layers < 1 || network->sizes[0] != kInputCount) {
    std::printf(
        "Aviso: rede %s tem %d neuronios na entrada em vez de %d; reconhecimento desligado.\n",
        base.c_str(), network->layers < 1 ? 0 : network->sizes[0], kInputCount);
    return;
  }
  state.network = std::move(network);
}

void reportWriteFailure(const std::string& path) {
  std::printf("Erro ao gravar %s: arquivo incompleto (disco cheio?)\n", path.c_str());
  std::fflush(stdout);
}

void reportCreateFailure(const std::string& path, int error) {
  std::printf("Erro ao gravar %s: o arquivo nao pode ser criado (%s)\n", path.c_str(),
              std::strerror(error));
  std::fflush(stdout);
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
      stdout);
}

// Writes the result image in place of the previous one, which a failure leaves
// as it was. When it cannot be created, the file is named first; then the writer
// that ends in the failed check tries once more.
bool writeResultImage(const RunState& state) {
  const std::string path = state.sampleDir + kResultFileName;
  TgaWriteOutcome outcome = tgaWriteFileReplacing(path, *state.resultImage);
  if (outcome == TgaWriteOutcome::notCreated) {
    reportCreateFailure(path, errno);
    outcome = tgaWrite(path, *state.resultImage) == 1 ? TgaWriteOutcome::written
                                                      : TgaWriteOutcome::incomplete;
  }
  if (outcome == TgaWriteOutcome::written) return true;
  reportWriteFailure(path);
  return false;
}

// The run after the argument count was checked; returns the exit status.
int runPage(RunState& state, const char* pagePath, std::chrono::steady_clock::time_point start) {
  setPaths(state, pagePath);
  // Checked before the user types anything: the run could not end well.
  if (!readyToAsk(state)) return 1;
  askSymbolName(state);
  if (!isPlainName(state.symbolName)) {
    std::printf("Nome de simbolo invalido: %s (nao pode conter '/' nem ser \".\" ou \"..\")\n",
                state.symbolName.c_str());
    return 1;
  }
  // Refused now rather than after the whole page, at the first sample file.
  if (state.symbolName.size() > kMaxSymbolNameBytes) {
    std::printf("Nome de simbolo longo demais: %zu caracteres (no maximo %zu)\n",
                state.symbolName.size(), kMaxSymbolNameBytes);
    return 1;
  }
  loadNetwork(state);

  std::fputs("\nInicializando...\n", stdout);
  std::fflush(stdout);
  if (!readPage(state)) {
    releasePage(state);
    return 1;
  }
  prepareInk(state);
  printPhase("\nProcurando...\n");
  binarizePage(state);
  warnIfMostlyInk(state);
  printPhase("\nSeparando...\n");
  if (!separateSymbols(state)) {
    releasePage(state);
    return 1;
  }
  std::printf("Tempo Total gasto = %d ms \n", millisecondsSince(start));

  std::fputs("\nSalvando imagem com resultado do procedimento...\n", stdout);
  std::fflush(stdout);
  const bool written = writeResultImage(state);
  releasePage(state);
  if (!written) return 1;
  std::fputs("Presione alguma telca\n", stdout);
  std::fflush(stdout);
  waitForKey();
  return 0;
}

// The status to end with once everything is printed: when standard output did
// not take it all (a full disk, a closed pipe), that is said on standard error
// and the run fails with status 1 if it had not failed already.
int withOutputChecked(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "glyphcut: a saida padrao nao pode ser gravada (%s); mensagens perdidas.\n",
               flushed ? "erro de escrita" : std::strerror(error));
  return status == 0 ? 1 : status;
}

}  // namespace

int runGlyphcut(RunState& state, int argc, const char* const* argv) {
  const auto start = std::chrono::steady_clock::now();
  if (argc == 2 && isHelp(argv[1])) {
    printUsage();
    return withOutputChecked(0);
  }
  if (argc != 2) {
    std::fputs("Voce deve informar uma imagem de entrada!\n", stdout);
    printUsageLine();
    return withOutputChecked(1);
  }
  return withOutputChecked(runPage(state, argv[1], start));
}

}  // namespace glyphcut
