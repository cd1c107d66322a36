// What the program prints for -h / --help and after a wrong argument count.
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr const char* kUsage =
    "Uso: glyphcut PAGINA\n"
    "\n"
    "Recorta os simbolos escuros (digitos) de uma pagina digitalizada, grava cada\n"
    "um como amostra de 20 x 20 pixels em tons de cinza e o reconhece com a rede\n"
    "treinada pelo netdrill.\n"
    "\n"
    "  PAGINA  a imagem da pagina: TGA, PNG ou JPEG\n"
    "Pergunta o nome do simbolo (uma palavra, como 7), que da nome as amostras.\n"
    "\n"
    "Le:\n"
    "  PAGINA\n"
    "  a rede: Rede01.nnt e Rede01.bin na pasta da pagina, ou o caminho dado em\n"
    "  GLYPHCUT_NETWORK (o netdrill as grava na pasta onde roda); sem rede, os\n"
    "  simbolos sao recortados sem reconhecimento\n"
    "Grava, na pasta Teste/ ao lado da pagina (criada se faltar):\n"
    "  Teste/<nome>_<n>.tga          a amostra de cada simbolo, n = 1, 2, ...\n"
    "  Teste/Saida Rastreamento.tga  a pagina com a tinta em verde e cada simbolo\n"
    "                                numa caixa vermelha\n"
    "\n"
    "Ajustes (variaveis de ambiente):\n"
    "  GLYPHCUT_NETWORK    caminho da rede sem .nnt/.bin (padrao: Rede01 na pasta\n"
    "                      da pagina)\n"
    "  GLYPHCUT_THRESHOLD  numero entre 0 e 1: intensidade abaixo da qual um pixel\n"
    "                      e tinta (padrao 0.87); auto: mede o papel da pagina e\n"
    "                      o torna branco antes (papel cinza)\n"
    "  GLYPHCUT_MAX_MEMORY memoria que a execucao pode ocupar, em bytes, com K, M\n"
    "                      ou G (padrao: 4G, ou a memoria disponivel se menor)\n"
    "  GLYPH_SIMD          alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n";

}  // namespace

void printUsage() {
  std::fputs(kUsage, stdout);
}

void printUsageLine() {
  std::fputs("Uso: glyphcut PAGINA   (glyphcut --help para mais)\n", stdout);
}

}  // namespace glyphcut
