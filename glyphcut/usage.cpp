// What the program prints for -h / --help, after a wrong option, and after a
// wrong argument count.
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

namespace {

// One string built from adjacent literals, which the compiler joins with nothing between them:
// each printed line needs its own \n, and without it the next line would run on. The layout is
// kept by hand. Option descriptions start 25 columns in and those of the environment variables 22,
// and an option with no short form is indented 6 so that its long name lines up under the others.
// Limits and defaults such as 0.87, 30 to 70 pixels and 4G are typed as text, tied to no constant,
// so a change to the behaviour they describe has to be repeated here. Letters are left unaccented,
// which keeps the bytes plain ASCII in whatever encoding the terminal uses.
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
    "que da nome as amostras. Com opcoes, le uma pagina ou mais: cada uma recebe o\n"
    "que receberia lida sozinha, e uma pagina que falha nao impede as outras.\n"
    "Sem -n, pergunta o nome uma vez para todas e espera uma tecla no fim.\n"
    "\n"
    "Opcoes:\n"
    "  -n, --name NOME        o nome do simbolo: nao o pergunta e nao espera uma\n"
    "                         tecla no fim\n"
    "  -N, --network BASE     a rede, caminho sem .nnt/.bin (vale mais que\n"
    "                         GLYPHCUT_NETWORK); uma rede pedida que nao carrega\n"
    "                         e um erro\n"
    "  -t, --threshold VALOR  o limiar de tinta, como GLYPHCUT_THRESHOLD (vale mais\n"
    "                         que a variavel)\n"
    "  -o, --out PASTA        a pasta das amostras e da imagem de resultado de toda\n"
    "                         pagina (criada se faltar); padrao: Teste/ ao lado de\n"
    "                         cada pagina\n"
    "  -j, --jobs N           paginas lidas ao mesmo tempo (padrao 1; 0: uma por\n"
    "                         nucleo do processador); a saida de cada pagina sai\n"
    "                         inteira, na ordem das paginas\n"
    "  -q, --quiet            sem barras de progresso nem linhas por simbolo; por\n"
    "                         pagina, o caminho, as linhas de digitos e as contagens\n"
    "      --table ARQUIVO    uma linha por simbolo de todas as paginas, em CSV\n"
    "                         (.csv, ou - para a saida padrao) ou JSON (.json)\n"
    "      --review ARQUIVO   a imagem de revisao (PNG): cada simbolo com o digito\n"
    "                         lido e o seu numero; com varias paginas, uma pasta\n"
    "                         existente, que recebe <pagina>.png de cada uma\n"
    "      --scale VALOR      como GLYPHCUT_SCALE (vale mais que a variavel)\n"
    "      --split            corta em digitos os simbolos largos demais (digitos\n"
    "                         que se tocam)\n"
    "  -V, --version          mostra a versao e sai\n"
    "  -h, --help             mostra esta ajuda e sai\n"
    "  --                     o que vem depois e pagina, mesmo comecando com -\n"
    "As opcoes aceitam --opcao=VALOR e --opcao VALOR.\n"
    "\n"
    "Le:\n"
    "  PAGINA\n"
    "  a rede: Rede01.nnt e Rede01.bin na pasta da pagina, ou o caminho dado em\n"
    "  -N ou GLYPHCUT_NETWORK (o netdrill as grava na pasta onde roda), e o seu\n"
    "  registro Rede01.json, se houver; sem a rede Rede01, os simbolos sao\n"
    "  recortados sem reconhecimento\n"
    "Grava, na pasta Teste/ ao lado da pagina (criada se faltar), ou na de -o:\n"
    "  Teste/<nome>_<n>.tga          a amostra de cada simbolo, n = 1, 2, ...\n"
    "  Teste/Saida Rastreamento.tga  a pagina com a tinta em verde e cada simbolo\n"
    "                                numa caixa vermelha\n"
    "Quando varias paginas da execucao usam a mesma pasta, os nomes levam a\n"
    "etiqueta da pagina, o nome do arquivo sem extensao (scan para scan.png; a\n"
    "segunda pagina de mesmo nome, scan_2, e assim por diante):\n"
    "  <nome>_<etiqueta>_<n>.tga  e  Saida Rastreamento <etiqueta>.tga\n"
    "\n"
    "Ajustes (variaveis de ambiente):\n"
    "  GLYPHCUT_NETWORK    caminho da rede sem .nnt/.bin (padrao: Rede01 na pasta\n"
    "                      da pagina)\n"
    "  GLYPHCUT_THRESHOLD  numero entre 0 e 1: intensidade abaixo da qual um pixel\n"
    "                      e tinta (padrao 0.87); auto: mede o papel da pagina e\n"
    "                      o torna branco antes (papel cinza); local: limiar de\n"
    "                      cada pixel pela sua vizinhanca (luz desigual, sombras)\n"
    "  GLYPHCUT_SCALE      auto: mede a altura dos digitos e reamostra a pagina\n"
    "                      se ficar fora de 30 a 70 pixels; um fator de 0.05 a 8:\n"
    "                      reamostra por ele (padrao: a pagina como esta)\n"
    "  GLYPHCUT_SAMPLE     box: a grade sobre a caixa do simbolo (padrao); aspect:\n"
    "                      sobre o quadrado em volta dela; o registro da rede, se\n"
    "                      houver, decide\n"
    "  GLYPHCUT_MAX_MEMORY memoria que a execucao pode ocupar, em bytes, com K, M\n"
    "                      ou G (padrao: 4G, ou a memoria disponivel se menor);\n"
    "                      com --jobs, vale para as paginas lidas ao mesmo tempo\n"
    "  GLYPH_SIMD          alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n"
    "\n"
    "Saida: o dialogo, as barras, as linhas de cada simbolo e o resumo de -q na\n"
    "saida padrao; avisos e erros na saida de erros.\n"
    "Termina com 0 quando toda pagina foi lida; 1 quando alguma falhou, para um\n"
    "ajuste ou nome invalido ou para uma rede pedida que nao carrega; 2 para uma\n"
    "opcao errada (com esta ajuda na saida de erros).\n";

}  // namespace

// Hands the text back instead of printing it, so the caller picks the stream: the help itself says
// that a wrong option sends it to standard error. The pointer is to a string literal, valid for
// the whole run; it must not be freed or written through. The text already ends in a newline, so
// puts would add a blank line where fputs does not.
const char* usageText() {
  return kUsage;
}

// Splits the answer to a wrong argument count over two streams, the complaint on `out` and the
// short usage on `err`, so redirecting one of them separates the two lines. Both must be open
// streams and stay the caller's: nothing is closed or flushed here. When both reach the same
// terminal, their order on screen therefore depends on how each is buffered. The function neither
// ends the program nor reports a failed write; the exit status is left to the caller.
void printWrongCount(std::FILE* out, std::FILE* err) {
  // A fixed text with no page name or count in it, so fputs is enough and no format string is
  // involved.
  std::fputs("Voce deve informar uma imagem de entrada!\n", out);
  // Shows just the one-page form and points to --help for the rest, which keeps the complaint from
  // being buried under the full text. This line is separate from kUsage, so a change to the first
  // usage form there has to be made here too.
  std::fputs("Uso: glyphcut PAGINA   (glyphcut --help para mais)\n", err);
}

}  // namespace glyphcut
