// Recognition: the network input built from the grid, the evaluation and the
// printed answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "test_support.h"

namespace {

using glyphcut::InputVector;
using glyphcut::RunState;
using testsupport::captureStdout;

const int kBandSizes[3] = {400, 10, 10};

// Hidden neuron j sums the darkness of grid columns 2j and 2j + 1 (inputs
// 40j .. 40j + 39); output j follows hidden j. Ink in one band of columns is
// recognised as that band's number.
NetPtr bandNetwork() {
  NetPtr net;
  EXPECT_EQ(netCreate(net, 3, kBandSizes), kNetOk);
  EXPECT_EQ(netRandomize(net.get()), kNetOk);
  NetMatrix& lower = net->weights[0];
  for (int j = 0; j <= 10; ++j)
    for (int k = 0; k <= 400; ++k) lower(j, k) = (j < 10 && k < 400 && k / 40 == j) ? 1.0f : 0.0f;
  NetMatrix& upper = net->weights[1];
  for (int j = 0; j <= 10; ++j)
    for (int k = 0; k <= 10; ++k) upper(j, k) = k == 10 ? -4.0f : (j == k ? 8.0f : 0.0f);
  return net;
}

float clamp01(float v) {
  return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

TEST(GlyphcutRecognize, InputVectorOrderAndClamping) {
  struct Case {
    const char* name;
    float mean;
    float input;
  };
  const std::vector<Case> cases = {
      {"white", 1.0f, 0.0f},         {"black", 0.0f, 1.0f},     {"above white", 1.5f, 0.0f},
      {"below black", -0.25f, 1.0f}, {"quarter", 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glyphcut::SymbolGrid grid;
    for (int cx = 0; cx < 20; ++cx)
      for (int cy = 0; cy < 20; ++cy) grid.means[cx][cy] = 0.5f + 0.001f * cx;
    grid.means[3][11] = c.mean;
    const InputVector input = glyphcut::inputVector(grid);
    EXPECT_EQ(input[3 * 20 + 11], c.input);
    for (int cx = 0; cx < 20; ++cx) {
      for (int cy = 0; cy < 20; ++cy) {
        if (cx == 3 && cy == 11) continue;
        EXPECT_EQ(input[cx * 20 + cy], 1.0f - (0.5f + 0.001f * cx)) << cx << "," << cy;
      }
    }
  }
}

// A page whose box holds ink in grid columns `band` * 2 and `band` * 2 + 1,
// in several gray levels.
RunState bandPage(int band) {
  RunState state;
  const int width = 50, height = 40;
  state.pageImage = imageNew(width, height);
  state.pageImage->buf.assign(state.pageImage->buf.size(), 255);
  state.pageWidth = width;
  state.pageHeight = height;
  for (int cy = 0; cy < 20; ++cy) {
    for (int c = 2 * band; c <= 2 * band + 1; ++c) {
      std::uint8_t* p = state.pageImage->buf.data() + pixelOffset(*state.pageImage, 6 + c, 9 + cy);
      p[0] = static_cast<std::uint8_t>(cy * 5);
      p[1] = static_cast<std::uint8_t>(40);
      p[2] = static_cast<std::uint8_t>(90 - cy);
    }
  }
  return state;
}

// Recognises one box as the program does: its grid held, then printed.
void recognizeBox(RunState& state, int minX, int minY, int maxX, int maxY) {
  glyphcut::holdRecognition(state, glyphcut::symbolGrid(state, minX, minY, maxX, maxY));
  glyphcut::printHeldRecognitions(state);
}

// The box (6, 9) - (26, 29): every cell one pixel.
TEST(GlyphcutRecognize, EvaluatesTheGridAndPrintsTheAnswer) {
  for (int band : {0, 3, 7, 9}) {
    SCOPED_TRACE("ink in band " + std::to_string(band));
    RunState state = bandPage(band);
    state.network = bandNetwork();
    state.symbolCount = 5 + band;
    const std::string out = captureStdout([&] { recognizeBox(state, 6, 9, 26, 29); });

    std::vector<float> expected(400);
    for (int cx = 0; cx < 20; ++cx)
      for (int cy = 0; cy < 20; ++cy)
        expected[cx * 20 + cy] = clamp01(1.0f - imageIntensity(*state.pageImage, 6 + cx, 9 + cy));
    EXPECT_EQ(state.network->outputs[0], expected) << "the network saw the symbol's input vector";

    NetPtr reference = bandNetwork();
    netEvaluate(reference.get(), 400, expected.data());
    int answer = -1;
    const std::string outputsLine =
        captureStdout([&] { answer = netPrintOutputs(reference.get()); });
    EXPECT_EQ(answer, band);
    EXPECT_EQ(out, outputsLine + "Simbolo:" + std::to_string(band) +
                       "  Numero: " + std::to_string(5 + band) + "\n\n");
  }
}

TEST(GlyphcutRecognize, WithoutNetworkNothingIsEvaluatedOrPrinted) {
  RunState state = bandPage(2);
  state.symbolCount = 1;
  const std::string out = captureStdout([&] { recognizeBox(state, 6, 9, 26, 29); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(state.held.grids.empty());
}

}  // namespace
