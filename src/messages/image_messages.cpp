// The wording of every cause that the image store reports.
#include "image_messages.h"

#include "error_text.h"

namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

// Reads two neighbouring slots, so first + 1 must be a valid slot too: with values 100, 640, 480
// and first = 1 the result is "640 x 480 pixels".
std::string pixels(const ImageWhy& why, std::size_t first) {
  return number(why.values[first]) + " x " + number(why.values[first + 1]) + " pixels";
}

// Slot 0 is the amount found and slot 1 the amount needed: 500 and 1200 with the unit "pixels"
// give "arquivo truncado (500 de 1200 pixels)".
std::string cut(const ImageWhy& why, const char* unit) {
  return "arquivo truncado (" + number(why.values[0]) + " de " + number(why.values[1]) + " " +
         unit + ")";
}

// Any format but png falls back to the neutral "o arquivo".
std::string formatName(ImageFormat format) {
  return format == ImageFormat::png ? "o PNG" : "o arquivo";
}

}  // namespace

std::string imageProblemText(const ImageFileInfo& info) {
  const ImageWhy& why = info.why;
  const auto& v = why.values;
  switch (why.cause) {
    case ImageCause::none:
      return "";
    case ImageCause::openFailed:
      // The slot carries an errno value, cast back to the int that errorText takes.
      return errorText(static_cast<int>(v[0]));
    case ImageCause::streamTooLong:
      return "arquivo grande demais para a memoria";
    case ImageCause::emptyFile:
      return "arquivo vazio";
    case ImageCause::unknownFormat:
      return "formato nao reconhecido";
    case ImageCause::sideTooLong:
      return "imagem grande demais (" + pixels(why, 0) + "; no maximo 65535 x 65535)";
    case ImageCause::beyondMemory:
      return "imagem grande demais para a memoria (" + pixels(why, 0) + ")";
    case ImageCause::outOfMemory:
      return "memoria insuficiente para " + pixels(why, 0);
    case ImageCause::outOfMemoryForFile:
      return "memoria insuficiente para ler " + formatName(info.format);
    case ImageCause::tooShortForPixels:
      // The byte count takes slot 0 here, so the sides start at slot 1.
      return "arquivo truncado (" + number(v[0]) + " bytes nao bastam para " + pixels(why, 1) + ")";
    case ImageCause::dataEnded:
      return "arquivo truncado";
    case ImageCause::bytesCut:
      return cut(why, "bytes");
    case ImageCause::pixelsCut:
      return cut(why, "pixels");
    case ImageCause::tgaHeaderCut:
      return "arquivo truncado (cabecalho com " + number(v[0]) + " de 18 bytes)";
    case ImageCause::tgaLayoutCut:
      return cut(why, "bytes de cabecalho, identificacao e tabela de cores");
    case ImageCause::tgaMapType:
      return "TGA com tabela de cores de tipo " + number(v[0]) + " nao suportado";
    case ImageCause::tgaImageType:
      return "TGA de tipo " + number(v[0]) + " nao suportado";
    case ImageCause::tgaPixelDepth:
      return "TGA de tipo " + number(v[0]) + " com " + number(v[1]) +
             " bits por pixel nao suportado";
    case ImageCause::tgaNoMap:
      return "TGA de tipo " + number(v[0]) + " sem tabela de cores";
    case ImageCause::tgaMapDepth:
      return "TGA com tabela de cores de " + number(v[0]) + " bits por cor nao suportado";
    case ImageCause::tgaIndexOffMap:
      // The map need not start at 0: values 300, 256, 16 mean index 300 against a map covering 16
      // to 271.
      return "indice de cor " + number(v[0]) + " fora da tabela de cores (" + number(v[1]) +
             " cores a partir de " + number(v[2]) + ")";
    case ImageCause::tgaRunPastImage:
      return "pacote RLE passa do fim da imagem (no pixel " + number(v[0]) + " de " +
             number(v[1]) + ")";
    case ImageCause::pngDecoder:
      return "PNG invalido: " + why.decoderText;
    case ImageCause::pngRowsUnexpected:
      return "PNG invalido: linhas de formato inesperado";
    case ImageCause::jpegDecoder:
      return "JPEG invalido: " + why.decoderText;
    case ImageCause::jpegProcess:
      return "JPEG nao suportado: " + why.decoderText;
    case ImageCause::jpegArithmetic:
      return "JPEG com codificacao aritmetica nao suportado";
    case ImageCause::jpegCmyk:
      return "JPEG em CMYK nao suportado";
    case ImageCause::jpegComponents:
      return "JPEG de " + number(v[0]) + " componentes sem espaco de cores conhecido nao suportado";
    case ImageCause::jpegOutputUnexpected:
      return "JPEG invalido: saida de formato inesperado";
  }
  // Reached only by a cause that matches no case; without a default label, compilers can warn
  // about an enumerator left out.
  return "";
}
