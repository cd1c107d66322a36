// What the program prints for -h / --help, after a wrong option, and after a
// wrong argument count.
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr const char* kUsage =
    "Uso: glyphcut PAGINA\n"
    "     glyphcut [OPCAO]... PAGINA...\n"
    "\n"
    "Recorta os simbolos escuros (digitos) de uma pagina digitalizada, grava cada\n"
    "um como amostra de 20 x 20 pixels em tons de cinza e o reconhece com a rede\n"
    "treinada pelo netdrill.\n"
    "\n"
    "  PAGINA  a imagem da pagina: TGA, PNG ou JPEG\n"
    "Sem opcoes, le uma pagina e pergunta o nome do simbolo (uma palavra, como 7),\n"
    "que da nome as amostras. Com opcoes, le uma pagina ou mais.\n"
    "\n"
    "Opcoes:\n"
    "  -n, --name NOME        o nome do simbolo: nao o pergunta e nao espera uma\n"
    "                         tecla no fim\n"
    "  -N, --network BASE     a rede, caminho sem .nnt/.bin (vale mais que\n"
    "                         GLYPHCUT_NETWORK)\n"
    "  -t, --threshold VALOR  o limiar de tinta, como GLYPHCUT_THRESHOLD (vale mais\n"
    "                         que a variavel)\n"
    "  -o, --out PASTA        a pasta das amostras e da imagem de resultado (criada\n"
    "                         se faltar); padrao: Teste/ ao lado de cada pagina\n"
    "  -j, --jobs N           paginas lidas ao mesmo tempo (padrao 1; 0: uma por\n"
    "                         nucleo do processador)\n"
    "  -q, --quiet            sem barras de progresso nem linhas por simbolo\n"
    "      --table ARQUIVO    uma linha por simbolo, em CSV (.csv, ou - para a\n"
    "                         saida padrao) ou JSON (.json)\n"
    "      --review ARQUIVO   a imagem de revisao (PNG): cada simbolo com o digito\n"
    "                         lido e o seu numero; uma pasta se houver varias\n"
    "                         paginas\n"
    "      --scale VALOR      auto: mede o tamanho da escrita e reamostra a pagina\n"
    "                         se preciso; um numero F > 0: reamostra por F\n"
    "      --split            corta em digitos os simbolos largos demais (digitos\n"
    "                         que se tocam)\n"
    "  -V, --version          mostra a versao e sai\n"
    "  -h, --help             mostra esta ajuda e sai\n"
    "  --                     o que vem depois e pagina, mesmo comecando com -\n"
    "As opcoes aceitam --opcao=VALOR e --opcao VALOR; uma opcao errada mostra\n"
    "esta ajuda na saida de erros e termina com o codigo 2.\n"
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

const char* usageText() {
  return kUsage;
}

void printWrongCount(std::FILE* out) {
  std::fputs("Voce deve informar uma imagem de entrada!\n", out);
  std::fputs("Uso: glyphcut PAGINA   (glyphcut --help para mais)\n", out);
}

}  // namespace glyphcut
