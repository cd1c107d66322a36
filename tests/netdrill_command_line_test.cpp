// netdrill's arguments, its usage text and the refusal of an argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

using netdrill::DrillCommand;

struct ArgumentsRow {
  const char* name;
  std::vector<const char*> args;  // after the program name
  DrillCommand command;
  std::string refused;
};

TEST(ParseCommandLine, NoArgumentTrainsHelpHelpsAnythingElseIsRefused) {
  const std::vector<ArgumentsRow> rows = {
      {"no argument", {}, DrillCommand::train, ""},
      {"-h", {"-h"}, DrillCommand::help, ""},
      {"--help", {"--help"}, DrillCommand::help, ""},
      {"both help spellings", {"-h", "--help"}, DrillCommand::help, ""},
      {"--version", {"--version"}, DrillCommand::refuse, "--version"},
      {"-help", {"-help"}, DrillCommand::refuse, "-help"},
      {"-H", {"-H"}, DrillCommand::refuse, "-H"},
      {"a folder name", {"BancoDeImagens"}, DrillCommand::refuse, "BancoDeImagens"},
      {"an empty argument", {""}, DrillCommand::refuse, ""},
      {"help after another argument", {"x", "-h"}, DrillCommand::refuse, "x"},
      {"another argument after help", {"-h", "y"}, DrillCommand::refuse, "y"},
      {"the first of two unknown ones", {"a", "b"}, DrillCommand::refuse, "a"},
  };
  for (const ArgumentsRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> argv = {"netdrill"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const netdrill::CommandLine line =
        netdrill::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.command, row.command);
    EXPECT_EQ(line.refused, row.refused);
  }
}

TEST(UsageText, SaysWhatIsReadWrittenAndSet) {
  EXPECT_EQ(netdrill::usageText(),
            "Uso: netdrill [-h | --help]\n"
            "\n"
            "Treina por retropropagacao a rede de digitos Rede01 (perceptron 400-300-10)\n"
            "com as imagens do banco. Nao recebe argumentos; -h ou --help mostra esta ajuda.\n"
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
            "  NETDRILL_SAMPLES   N, amostras por digito, de 1 a 67107; sem valor, 20\n"
            "  NETDRILL_STEPS     passos de treinamento, de 1 a 2147483647; sem valor, 200000\n"
            "  NETDRILL_SEED      semente, de 0 a 4294967295; sem valor, a hora\n"
            "  NETDRILL_MAX_MEMORY memoria que a leitura de cada arquivo do banco pode\n"
            "                     ocupar, em bytes, com K, M ou G (padrao: 4G, ou a\n"
            "                     memoria disponivel se menor)\n"
            "  GLYPH_SIMD         alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n");
}

TEST(RefusalText, NamesTheArgumentThenTheUsageLine) {
  EXPECT_EQ(netdrill::refusalText("--version"),
            "netdrill: argumento desconhecido: \"--version\"\nUso: netdrill [-h | --help]\n");
  EXPECT_EQ(netdrill::usageLine(), "Uso: netdrill [-h | --help]\n");
}

}  // namespace
