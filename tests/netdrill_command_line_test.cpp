// netdrill's arguments, its usage text and the refusal of an argument.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

using netdrill::DrillCommand;

// Feeds argument lists to parseCommandLine and compares the chosen command and the refused
// argument, then compares the texts the program answers with. The usage and refusal texts are
// matched byte for byte, so a change of wording must be made here too, while the version line is
// matched by its form alone. The one-line usage is shared: it opens the full help and closes the
// refusal.
struct ArgumentsRow {
  const char* name;
  std::vector<const char*> args;  // after the program name
  DrillCommand command;
  // Stays empty for accepted lines. An empty argument is refused with the same empty string, so a
  // refusal is told by command and not by this field.
  std::string refused = "";
};

// The first help or version argument decides, but an unknown argument anywhere overrides it, and
// the first unknown one is named: -h followed by y is refused for y, and a followed by b for a.
TEST(ParseCommandLine, NoArgumentTrainsHelpAndVersionAnswerAnythingElseIsRefused) {
  // Spellings must match in full and in case: -v, -H, -help and --versions are close to accepted
  // options and are still refused.
  const std::vector<ArgumentsRow> rows = {
      {.name = "no argument", .args = {}, .command = DrillCommand::train},
      {.name = "-h", .args = {"-h"}, .command = DrillCommand::help},
      {.name = "--help", .args = {"--help"}, .command = DrillCommand::help},
      {.name = "both help spellings", .args = {"-h", "--help"}, .command = DrillCommand::help},
      {.name = "-V", .args = {"-V"}, .command = DrillCommand::version},
      {.name = "--version", .args = {"--version"}, .command = DrillCommand::version},
      {.name = "help first", .args = {"-h", "-V"}, .command = DrillCommand::help},
      {.name = "version first", .args = {"--version", "--help"}, .command = DrillCommand::version},
      {.name = "-v", .args = {"-v"}, .command = DrillCommand::refuse, .refused = "-v"},
      {.name = "-help", .args = {"-help"}, .command = DrillCommand::refuse, .refused = "-help"},
      {.name = "-H", .args = {"-H"}, .command = DrillCommand::refuse, .refused = "-H"},
      {.name = "--versions",
       .args = {"--versions"},
       .command = DrillCommand::refuse,
       .refused = "--versions"},
      {.name = "a folder name",
       .args = {"BancoDeImagens"},
       .command = DrillCommand::refuse,
       .refused = "BancoDeImagens"},
      {.name = "an empty argument", .args = {""}, .command = DrillCommand::refuse, .refused = ""},
      {.name = "help after another argument",
       .args = {"x", "-h"},
       .command = DrillCommand::refuse,
       .refused = "x"},
      {.name = "another argument after help",
       .args = {"-h", "y"},
       .command = DrillCommand::refuse,
       .refused = "y"},
      {.name = "another argument after version",
       .args = {"-V", "y"},
       .command = DrillCommand::refuse,
       .refused = "y"},
      {.name = "the first of two unknown ones",
       .args = {"a", "b"},
       .command = DrillCommand::refuse,
       .refused = "a"},
  };
  for (const ArgumentsRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The first entry stands for the program name, which the parser must skip; otherwise the row
    // without arguments would be refused.
    std::vector<const char*> argv = {"netdrill"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // Unlike the argv that main receives, this array has no null pointer after its last entry, so
    // the parser has to go by the count.
    const netdrill::CommandLine line =
        netdrill::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.command, row.command);
    // Checked on accepted rows too, where nothing may be left in it.
    EXPECT_EQ(line.refused, row.refused);
  }
}

// Tests the form of the number and not its value, so raising the version does not break the test.
TEST(VersionLine, NamesTheProgramAndTheProjectsVersion) {
  // regex_match has to cover the whole string, so a missing newline or any text after it fails.
  // The line is printed on failure, since the match itself shows nothing of it.
  EXPECT_TRUE(
      std::regex_match(netdrill::versionLine(), std::regex("netdrill [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << netdrill::versionLine();
}

// The ranges and default values in this text are repeated by hand, so a changed limit must be
// changed here as well.
TEST(UsageText, SaysWhatIsReadWrittenAndSet) {
  // The default folder comes from a macro joined to its neighbours as adjacent string literals.
  // The macro must therefore expand to a string literal, and the test follows whatever folder the
  // build sets.
  EXPECT_EQ(netdrill::usageText(),
            "Uso: netdrill [-h | --help | -V | --version]\n"
            "\n"
            "Treina por retropropagacao a rede de digitos Rede01 (perceptron 400-300-10)\n"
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
            "  NETDRILL_SAMPLES   N, amostras por digito de cada pasta, de 1 a 67107;\n"
            "                     all: todas as que cada pasta tem (d_1 .. d_N sem\n"
            "                     falta); sem valor, 20\n"
            "  NETDRILL_AUGMENT   K, copias distorcidas de cada amostra (espessura, rotacao,\n"
            "                     inclinacao e tamanho), de 0 a 20; sem valor, 0\n"
            "  NETDRILL_STEPS     passos de treinamento, de 1 a 2147483647; sem valor, 200000\n"
            "  NETDRILL_SEED      semente, de 0 a 4294967295; sem valor, a hora\n"
            "  NETDRILL_MAX_MEMORY memoria que a leitura de cada arquivo do banco pode\n"
            "                     ocupar, em bytes, com K, M ou G (padrao: 4G, ou a\n"
            "                     memoria disponivel se menor)\n"
            "  GLYPH_SIMD         alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n"
            "\n"
            "Saida: os caminhos do banco, os relatorios de teste e a gravacao da rede na\n"
            "saida padrao; avisos e erros na saida de erros. Termina com 0 depois de gravar\n"
            "a rede; 1 quando ela nao foi gravada ou a saida padrao se perdeu; 2 para um\n"
            "argumento desconhecido.\n");
}

TEST(RefusalText, NamesTheArgumentThenTheUsageLine) {
  // The argument is shown in quotes, which keeps an empty one visible. Both lines end with a
  // newline.
  EXPECT_EQ(netdrill::refusalText("-v"),
            "netdrill: argumento desconhecido: \"-v\"\n"
            "Uso: netdrill [-h | --help | -V | --version]\n");
  // Checked alone as well, so a failure here points at the shared line and not at the text around
  // it.
  EXPECT_EQ(netdrill::usageLine(), "Uso: netdrill [-h | --help | -V | --version]\n");
}

}  // namespace
