/*
 * Turns the argument list into a single command and builds the texts that answer it. Parsing and
 * wording both work without printing or ending the program: parseCommandLine returns a value and
 * the text functions return strings, which leaves streams and exit status to the caller. The short
 * usage line is shared by the full help and the refusal message, so the two cannot drift apart.
 */
#include "command_line.h"

#include <string_view>

#include "drill.h"
#include "project_version.h"
#include "settings.h"

namespace netdrill {

namespace {

// The command an argument asks for: help, version, or refuse for anything else.
DrillCommand commandOf(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return DrillCommand::help;
  if (argument == "-V" || argument == "--version") return DrillCommand::version;
  // Matches are exact and case-sensitive, so "-hV", "--Help" and an empty argument all end up
  // here.
  return DrillCommand::refuse;
}

}  // namespace

// An argc of 0 or 1 skips the loop and leaves the default, train.
CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const DrillCommand command = commandOf(argv[i]);
    // Returns at once, dropping a help or version found earlier: "-h x" is refused with "x", not
    // answered with the help.
    if (command == DrillCommand::refuse) return {DrillCommand::refuse, argv[i]};
    // train doubles as "nothing chosen yet", since commandOf never returns it. The first option
    // therefore wins, as in "-V -h", which gives version, while the loop still goes on to look for
    // an argument to refuse.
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
  // Starting from a std::string makes each + below a concatenation. NETDRILL_DEFAULT_BANK_DIR is
  // pasted between literals, so it must itself be a string literal. Network sizes, sample and copy
  // limits and the default steps come from constants; the upper bounds for steps and seed are
  // typed out.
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
         "  amostragem.txt      box ou aspect: como as amostras foram cortadas (sem ele,\n"
         "                      box)\n"
         "Grava, na pasta de trabalho: Rede01.nnt e Rede01.bin, e Rede01.json, o registro\n"
         "de como a rede foi treinada. A rede anterior so e substituida quando a nova\n"
         "esta gravada por inteiro.\n"
         "\n"
         "Ajustes (variaveis de ambiente):\n"
         "  NETDRILL_BANK_DIR  pasta do banco, ou varias separadas por ':', cujas\n"
         "                     amostras se somam; sem valor, " NETDRILL_DEFAULT_BANK_DIR
         "\n"
         "  NETDRILL_SAMPLES   N, amostras por digito de cada pasta, de 1 a " +
         std::to_string(kMaxSamples) +
         ";\n"
         "                     all: todas as que cada pasta tem (d_1 .. d_N sem\n"
         "                     falta); sem valor, " +
         std::to_string(kDefaultSamples) +
         "\n"
         "  NETDRILL_AUGMENT   K, copias distorcidas de cada amostra (espessura, rotacao,\n"
         "                     inclinacao e tamanho), de 0 a " +
         std::to_string(kMaxAugment) +
         "; sem valor, 0\n"
         "  NETDRILL_STEPS     passos de treinamento, de 1 a 2147483647; sem valor, " +
         std::to_string(kDefaultSteps) +
         "\n"
         "  NETDRILL_SEED      semente, de 0 a 4294967295; sem valor, a hora\n"
         "  NETDRILL_MAX_MEMORY memoria que a leitura de cada arquivo do banco pode\n"
         "                     ocupar, em bytes, com K, M ou G (padrao: 4G, ou a\n"
         "                     memoria disponivel se menor)\n"
         "  GLYPH_SIMD         alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n"
         "\n"
         "Saida: os caminhos do banco, os relatorios de teste e a gravacao da rede na\n"
         "saida padrao; avisos e erros na saida de erros. Termina com 0 depois de gravar\n"
         "a rede; 1 quando ela nao foi gravada ou a saida padrao se perdeu; 2 para um\n"
         "argumento desconhecido.\n";
}

// The quotes make an empty argument or one with blanks visible; its characters are copied
// unescaped.
std::string refusalText(const std::string& argument) {
  return "netdrill: argumento desconhecido: \"" + argument + "\"\n" + usageLine();
}

}  // namespace netdrill
