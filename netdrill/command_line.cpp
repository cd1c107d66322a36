#include "command_line.h"

#include <string_view>

#include "drill.h"
#include "project_version.h"

namespace netdrill {

namespace {

// The command an argument asks for: help, version, or refuse for anything else.
DrillCommand commandOf(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return DrillCommand::help;
  if (argument == "-V" || argument == "--version") return DrillCommand::version;
  return DrillCommand::refuse;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const DrillCommand command = commandOf(argv[i]);
    if (command == DrillCommand::refuse) return {DrillCommand::refuse, argv[i]};
    if (line.command == DrillCommand::train) line.command = command;
  }
  return line;
}

std::string usageLine() {
  return "Uso: netdrill [-h | --help | -V | --version]\n";
}

std::string versionLine() {
  return std::string("netdrill ") + kProjectVersion + "\n";
}

std::string usageText() {
  return usageLine() +
         "\n"
         "Treina por retropropagacao a rede de digitos Rede01 (perceptron " +
         std::to_string(kInputs) + "-" + std::to_string(kHidden) + "-" + std::to_string(kOutputs) +
         ")\n"
         "com as imagens do banco. Nao recebe argumentos; -h ou --help mostra esta ajuda,\n"
         "-V ou --version a versao.\n"
         "\n"
         "Le, na pasta do banco de imagens (NETDRILL_BANK_DIR), imagens de 20 x 20 pixels:\n"
         "  d_1.tga .. d_N.tga  as N amostras de treinamento de cada digito d, de 0 a 9\n"
         "  Teste_d.tga         a imagem de teste de cada digito d\n"
         "Grava, na pasta de trabalho: Rede01.nnt e Rede01.bin. A rede anterior so e\n"
         "substituida quando a nova esta gravada por inteiro.\n"
         "\n"
         "Ajustes (variaveis de ambiente):\n"
         "  NETDRILL_BANK_DIR  pasta do banco; sem valor, " NETDRILL_DEFAULT_BANK_DIR
         "\n"
         "  NETDRILL_SAMPLES   N, amostras por digito, de 1 a " +
         std::to_string(kMaxSamples) + "; sem valor, " + std::to_string(kDefaultSamples) +
         "\n"
         "  NETDRILL_STEPS     passos de treinamento, de 1 a 2147483647; sem valor, " +
         std::to_string(kDefaultSteps) +
         "\n"
         "  NETDRILL_SEED      semente, de 0 a 4294967295; sem valor, a hora\n"
         "  NETDRILL_MAX_MEMORY memoria que a leitura de cada arquivo do banco pode\n"
         "                     ocupar, em bytes, com K, M ou G (padrao: 4G, ou a\n"
         "                     memoria disponivel se menor)\n"
         "  GLYPH_SIMD         alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n";
}

std::string refusalText(const std::string& argument) {
  return "netdrill: argumento desconhecido: \"" + argument + "\"\n" + usageLine();
}

}  // namespace netdrill
