// How the programs word an image file that cannot be read.
#pragma once

#include <string>

#include "image_file.h"

// The reason for a message "<path>: <reason>": "TGA de tipo 32 nao
// suportado", "arquivo truncado (35 de 36 bytes)", the system's text for a
// file that cannot be opened, the decoder's own message after "PNG invalido: ".
// Empty when the info has no problem.
std::string imageProblemText(const ImageFileInfo& info);
