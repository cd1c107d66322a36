// The run of one page: arguments, dialogue, folders, network, the phases and
// the result image.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "glyphcut.h"
#include "image_file.h"

namespace glyphcut {

namespace {

constexpr const char* kScale = "|0 ******** 50 ********* 100|\n";
constexpr const char* kNetworkName = "Rede01";
constexpr const char* kSampleFolderName = "Teste/";
constexpr const char* kResultFileName = "Saida Rastreamento.tga";

bool sampleFolderExists(const RunState& state) {
  std::error_code error;
  return std::filesystem::is_directory(state.sampleDir, error);
}

// The page is opened twice, so it must be a file that can be read twice: a
// pipe or a device would deliver its bytes once and then block the second read.
// A missing page or a folder is left to the reader's own checks.
bool pageIsStream(const RunState& state) {
  std::error_code error;
  const auto status = std::filesystem::status(state.inputPath, error);
  if (error) return false;
  using std::filesystem::file_type;
  const file_type type = status.type();
  return type == file_type::fifo || type == file_type::socket || type == file_type::character ||
         type == file_type::block;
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
// failed check it has always ended in.
bool readPage(RunState& state) {
  const auto readOnce = [&state](ImagePtr& image) {
    ImageFileRead page = imageFileRead(state.inputPath);
    if (page.info.problem != ImageProblem::none) {
      std::printf("erro na leitura de %s: %s\n", state.inputPath.c_str(), page.info.reason.c_str());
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
  const std::string base = state.workDir + kNetworkName;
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

int runGlyphcut(RunState& state, int argc, const char* const* argv) {
  const auto start = std::chrono::steady_clock::now();
  if (argc != 2) {
    std::fputs("Voce deve informar uma imagem de entrada!\n", stdout);
    return 1;
  }
  setPaths(state, argv[1]);
  // Checked before the user types anything: the run could not end well.
  if (!sampleFolderExists(state)) {
    std::printf("A pasta de amostras %s nao existe; crie-a antes de executar.\n",
                state.sampleDir.c_str());
    return 1;
  }
  if (pageIsStream(state)) {
    std::printf("A imagem %s nao e um arquivo comum (pipe ou dispositivo); informe um arquivo.\n",
                state.inputPath.c_str());
    return 1;
  }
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
  printPhase("\nProcurando...\n");
  binarizePage(state);
  printPhase("\nSeparando...\n");
  if (!separateSymbols(state)) {
    releasePage(state);
    return 1;
  }
  std::printf("Tempo Total gasto = %d ms \n", millisecondsSince(start));

  std::fputs("\nSalvando imagem com resultado do procedimento...\n", stdout);
  std::fflush(stdout);
  const std::string resultPath = state.sampleDir + kResultFileName;
  const bool written = tgaWrite(resultPath, *state.resultImage) != 0;
  releasePage(state);
  if (!written) {
    reportWriteFailure(resultPath);
    return 1;
  }
  std::fputs("Presione alguma telca\n", stdout);
  std::fflush(stdout);
  waitForKey();
  return 0;
}

}  // namespace glyphcut
