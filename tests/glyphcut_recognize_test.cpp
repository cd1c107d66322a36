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

// Feeds grids and small pages with known ink through the recogniser and compares what comes out
// with values worked out apart from it. A hand-weighted network answers with the number of the
// inked band, so a page from bandPage has a predictable reading. A box passes from the page into a
// grid, is held in the RunState, and is then evaluated and printed, leaving its reading in the
// newest symbol record. The network has to be in the state before a box is recognised, and the
// last test covers the case without one.
const int kBandSizes[3] = {400, 10, 10};

// Hidden neuron j sums the darkness of grid columns 2j and 2j + 1 (inputs
// 40j .. 40j + 39); output j follows hidden j. Ink in one band of columns is
// recognised as that band's number.
NetPtr bandNetwork() {
  // The loops below overwrite the weights left by netRandomize, so two networks built here answer
  // alike. The test relies on that when it compares the state's network with a second one.
  NetPtr net;
  EXPECT_EQ(netCreate(net, 3, kBandSizes), kNetOk);
  EXPECT_EQ(netRandomize(net.get()), kNetOk);
  NetMatrix& lower = net->weights[0];
  // The integer division picks the band: inputs 120 to 159 give k / 40 == 3, which are grid
  // columns 6 and 7 at 20 inputs a column. Row 10 and index 400 lie past the last neuron and input
  // and get zero.
  for (int j = 0; j <= 10; ++j)
    for (int k = 0; k <= 400; ++k) lower(j, k) = (j < 10 && k < 400 && k / 40 == j) ? 1.0f : 0.0f;
  NetMatrix& upper = net->weights[1];
  // Index 10 lies past the ten hidden neurons and carries a constant -4. An output therefore needs
  // a clearly active hidden neuron of its own, weighted 8, to rise above the others.
  for (int j = 0; j <= 10; ++j)
    for (int k = 0; k <= 10; ++k) upper(j, k) = k == 10 ? -4.0f : (j == k ? 8.0f : 0.0f);
  return net;
}

// Repeats the limits expected of the input vector, so the expected values below don't come from
// the code under test.
float clamp01(float v) {
  return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

// The background changes with the column only, so swapped indices show up. Cell [3][11] has to
// land at 3 * 20 + 11 = 71; a row-first order would put it at 223. Means outside 0 to 1 must be
// clamped, so 1.5 gives 0 and -0.25 gives 1.
TEST(GlyphcutRecognize, InputVectorOrderAndClamping) {
  struct Case {
    const char* name;
    float mean;
    float input;
  };
  const std::vector<Case> cases = {
      {.name = "white", .mean = 1.0f, .input = 0.0f},
      {.name = "black", .mean = 0.0f, .input = 1.0f},
      {.name = "above white", .mean = 1.5f, .input = 0.0f},
      {.name = "below black", .mean = -0.25f, .input = 1.0f},
      {.name = "quarter", .mean = 0.25f, .input = 0.75f},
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
  // White everywhere first, so the two columns written below hold the page's only ink.
  state.pageImage->buf.assign(state.pageImage->buf.size(), 255);
  state.pageWidth = width;
  state.pageHeight = height;
  for (int cy = 0; cy < 20; ++cy) {
    for (int c = 2 * band; c <= 2 * band + 1; ++c) {
      // The offsets 6 and 9 are the corner of the box that the test recognises. Even band 9 stays
      // on the page: its last column is 6 + 19 = 25 of 50.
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
  // Only the first call receives the grid. The second works from the state alone, so the order
  // can't be swapped.
  glyphcut::holdRecognition(state, glyphcut::symbolGrid(state, minX, minY, maxX, maxY));
  glyphcut::printHeldRecognitions(state);
}

// The box (6, 9) - (26, 29): every cell one pixel.
TEST(GlyphcutRecognize, EvaluatesTheGridAndPrintsTheAnswer) {
  for (int band : {0, 3, 7, 9}) {
    SCOPED_TRACE("ink in band " + std::to_string(band));
    RunState state = bandPage(band);
    state.network = bandNetwork();
    // The symbol number differs from the band, for example 8 for band 3, so a printout that mixed
    // up the two would fail.
    state.symbolCount = 5 + band;
    // The records of the symbols up to this one; only this one is recognised.
    for (int n = 1; n <= state.symbolCount; ++n) {
      glyphcut::SymbolRecord record;
      record.number = n;
      state.symbols.push_back(record);
    }
    const std::string out = captureStdout([&] { recognizeBox(state, 6, 9, 26, 29); });

    // Taken straight from the pixels instead of from symbolGrid. Exact comparison works because
    // each cell covers one pixel, so its mean is that pixel's intensity.
    std::vector<float> expected(400);
    for (int cx = 0; cx < 20; ++cx)
      for (int cy = 0; cy < 20; ++cy)
        expected[cx * 20 + cy] = clamp01(1.0f - imageIntensity(*state.pageImage, 6 + cx, 9 + cy));
    EXPECT_EQ(state.network->outputs[0], expected) << "the network saw the symbol's input vector";

    // A separate network keeps this evaluation from touching the outputs of the one under test.
    // Its captured line also saves spelling out the output format here.
    NetPtr reference = bandNetwork();
    netEvaluate(reference.get(), 400, expected.data());
    int answer = -1;
    const std::string outputsLine =
        captureStdout([&] { answer = netPrintOutputs(reference.get()); });
    EXPECT_EQ(answer, band);
    EXPECT_EQ(out, outputsLine + "Simbolo:" + std::to_string(band) +
                       "  Numero: " + std::to_string(5 + band) + "\n\n");

    const auto& reading = state.symbols.back().reading;
    ASSERT_TRUE(reading.has_value()) << "the recognised symbol's record holds its reading";
    const std::vector<float>& top = reference->outputs[2];
    EXPECT_EQ(reading->digit, band);
    EXPECT_EQ(reading->output, top[band]);
    EXPECT_NE(reading->second, band);
    EXPECT_EQ(reading->secondOutput, top[reading->second]);
    for (int k = 0; k < 10; ++k) {
      if (k == band) continue;
      // Equal outputs are allowed, since the runner-up may share its value with other digits.
      EXPECT_LE(top[k], reading->secondOutput) << k;
    }
    // Written as n + 1 < size() so that the unsigned count can't wrap; it leaves out the last
    // record, the only one that may hold a reading.
    for (std::size_t n = 0; n + 1 < state.symbols.size(); ++n)
      EXPECT_FALSE(state.symbols[n].reading.has_value()) << "symbol " << n + 1;
  }
}

// The best output and the runner-up, each the first of equal ones as the
// printed answer takes it.
TEST(GlyphcutRecognize, ReadingOfTheOutputs) {
  struct Case {
    const char* name;
    std::vector<float> outputs;
    glyphcut::SymbolReading reading;
  };
  // Ties go to the lower index: 0.2, 0.6, 0.6 reads as 1 with 2 as second. A single output has no
  // runner-up, which is marked by second = -1 and an output of 0.
  const std::vector<Case> cases = {
      {.name = "plain",
       .outputs = {0.1f, 0.9f, 0.3f, 0.2f},
       .reading = {.digit = 1, .output = 0.9f, .second = 2, .secondOutput = 0.3f}},
      {.name = "best first",
       .outputs = {0.8f, 0.1f, 0.7f},
       .reading = {.digit = 0, .output = 0.8f, .second = 2, .secondOutput = 0.7f}},
      {.name = "equal best: the first wins, the other is second",
       .outputs = {0.2f, 0.6f, 0.6f},
       .reading = {.digit = 1, .output = 0.6f, .second = 2, .secondOutput = 0.6f}},
      {.name = "equal runners-up: the first",
       .outputs = {0.4f, 0.9f, 0.4f},
       .reading = {.digit = 1, .output = 0.9f, .second = 0, .secondOutput = 0.4f}},
      {.name = "one output: no second",
       .outputs = {0.3f},
       .reading = {.digit = 0, .output = 0.3f, .second = -1, .secondOutput = 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glyphcut::SymbolReading r = glyphcut::readOutputs(c.outputs);
    EXPECT_EQ(r.digit, c.reading.digit);
    EXPECT_EQ(r.output, c.reading.output);
    EXPECT_EQ(r.second, c.reading.second);
    EXPECT_EQ(r.secondOutput, c.reading.secondOutput);
  }
}

TEST(GlyphcutRecognize, WithoutNetworkNothingIsEvaluatedOrPrinted) {
  // bandPage sets no network. After both calls no grid may be left waiting in the state.
  RunState state = bandPage(2);
  state.symbolCount = 1;
  const std::string out = captureStdout([&] { recognizeBox(state, 6, 9, 26, 29); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(state.held.grids.empty());
}

}  // namespace
