// glyphcut: cuts the symbols out of one page image, writes a 20 x 20 gray
// sample of each, asks the trained network which digit it is and writes the
// page back with the ink painted green and every symbol boxed in red.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image.h"
#include "large_buffer.h"
#include "neuralnet.h"

namespace glyphcut {

// The inclusive extremes of the pixels taken for the current symbol.
struct SymbolBox {
  int minX = 0;
  int minY = 0;
  int maxX = 0;
  int maxY = 0;
};

inline constexpr int kGridSize = 20;  // samples and network inputs are 20 x 20 cells
inline constexpr int kInputCount = kGridSize * kGridSize;

// Mean intensity of each of the 20 x 20 cells, means[cx][cy]; 1.0 where no pixel fell.
struct SymbolGrid {
  float means[kGridSize][kGridSize];
};

// Symbols whose sample file is written and whose recognition line is still to
// be printed. Recognition runs a group at a time: evaluated together, the
// network's weights stay in the cache, where the file writes between two
// symbols would push them out. Whatever else separation prints comes after
// the held lines, so the transcript reads as if each symbol were recognised
// at once.
struct HeldRecognitions {
  std::vector<SymbolGrid> grids;
  std::vector<int> numbers;  // the symbolCount of each
};
inline constexpr std::size_t kRecognitionGroup = 32;  // symbols evaluated together

// The largest channel sum r + g + b of an ink pixel at the standard threshold:
// intensity below 0.87 (665 / 765 < 0.87 < 666 / 765).
inline constexpr int kDefaultMaxInkSum = 665;

// How the ink threshold was chosen (GLYPHCUT_THRESHOLD).
enum class ThresholdMode {
  standard,   // not set: 0.87, and a warning when most of the page turns out ink
  fixed,      // a number given by the user
  automatic,  // "auto": the page is divided by its paper's intensity, then 0.87 applies
};

// Everything one run shares between its phases. main owns it; tests build
// their own.
struct RunState {
  std::string inputPath;  // the page path as given on the command line
  std::string workDir;    // folder of the page, ending in '/', or "" for the current folder
  std::string sampleDir;  // workDir + "Teste/": receives samples and the result image
  std::string symbolName = "Teste";  // one plain file-name word typed by the user
  NetPtr network;                    // the recognising network; empty when recognition is off
  ImagePtr pageImage;                // the page as read; only ever read
  ImagePtr resultImage;              // the page read again; painted, then written
  int pageWidth = 0;                 // pageImage->width
  int pageHeight = 0;                // pageImage->height
  ZeroedByteBuffer inkMap;           // pageWidth * pageHeight entries, index x * pageHeight + y:
                                     // 0xFF ink not yet taken by a symbol, 0 otherwise
  SymbolBox box;                     // box of the symbol being grown or handled
  int symbolCount = 0;               // accepted symbols so far: the current symbol's number
  HeldRecognitions held;             // recognitions not yet printed

  // The settings (applySettings): where the network comes from, what is ink.
  std::string networkBase;  // the network's path without .nnt / .bin
  ThresholdMode thresholdMode = ThresholdMode::standard;
  int maxInkSum = kDefaultMaxInkSum;  // a pixel is ink when r + g + b is at most this

  std::uint64_t inkPixels = 0;  // ink entries that binarisation stored
};

// Window geometry and limits of the symbol growth.
inline constexpr int kWindowHalf = 6;       // windows are 13 x 13 pixels
inline constexpr int kWindowStep = 6;       // next centres lie this far along both axes
inline constexpr int kMinTaken = 6;         // fewer new pixels in a window stop the growth there
inline constexpr int kMaxDepth = 66;        // deeper windows take pixels but pass nothing on
inline constexpr long long kMinArea = 256;  // boxes of this area or less are dropped

// The corner of a growth window on which the window that grew it is centred
// (kWindowStep away along both axes); the growth does not go back there. A
// symbol's first window has none.
enum class Corner : int {
  none = 0,
  lowXLowY = 1,    // (x - kWindowStep, y - kWindowStep)
  highXLowY = 2,   // (x + kWindowStep, y - kWindowStep)
  highXHighY = 3,  // (x + kWindowStep, y + kWindowStep)
  lowXHighY = 4,   // (x - kWindowStep, y + kWindowStep)
};

// ---------------------------------------------------------------------------
// The run.

// The whole program: arguments, settings, the checks before the prompt,
// dialogue, phases, result image, and last the check that standard output
// took everything. Returns the exit status: 0 after a complete run or the
// usage (-h, --help); 1 for a wrong argument count, a malformed setting, a page
// that cannot be read, a sample folder that cannot be created, a refused
// symbol name, a page too large for memory, a file that could not be written
// completely, or standard output that could not be written (reported on
// standard error).
int runGlyphcut(RunState& state, int argc, const char* const* argv);

// The folder part of a page path: everything up to and including its last
// '/', or "" (the current folder) when it has none.
std::string folderOf(const std::string& path);

// Sets inputPath, workDir and sampleDir from the page path, and networkBase to
// its default, workDir + "Rede01".
void setPaths(RunState& state, const std::string& pagePath);

// Reads one word as formatted "%s" input does: skips white space, stops before
// the next white space (left unread). False, and `word` unchanged, at end of input.
bool readWord(std::FILE* in, std::string& word);

// True when the name can be used as part of a file name in the sample folder:
// not ".", "..", nor holding '/' or a NUL byte.
bool isPlainName(const std::string& name);

// Longest symbol name whose sample file names ("<name>_<number>.tga", the
// number up to 10 digits) fit the 255 bytes that a file name may have.
inline constexpr std::size_t kMaxSymbolNameBytes = 240;

// Loads networkBase. On failure, or when its input layer is not of
// kInputCount neurons, prints one warning naming it and leaves `network` empty.
void loadNetwork(RunState& state);

// ---------------------------------------------------------------------------
// Usage and settings.

// The usage that -h and --help print: what the program does, its argument,
// the prompt, the files it reads and writes, its settings.
void printUsage();
// The one usage line printed after a wrong argument count.
void printUsageLine();

// Takes GLYPHCUT_NETWORK and GLYPHCUT_THRESHOLD from the environment into the
// run state (after setPaths). False, after a message naming the variable and
// its value, when one is set to a value that cannot be used.
bool applySettings(RunState& state);

// ---------------------------------------------------------------------------
// The ink threshold and the paper.

struct ThresholdSetting {
  bool valid = false;  // false: the text is no threshold
  ThresholdMode mode = ThresholdMode::standard;
  int maxInkSum = kDefaultMaxInkSum;
};

// A GLYPHCUT_THRESHOLD value: exactly "auto", or a decimal number t strictly
// between 0 and 1 written "0.<digits>" or ".<digits>", which makes a pixel ink
// when its intensity (r + g + b) / 765 is below t: maxInkSum is the largest
// sum below 765 t, decided exactly on the decimal digits ("0.87" gives 665).
ThresholdSetting parseThreshold(const std::string& text);

// The paper's channel sum r + g + b: the page's histogram of channel sums is
// split in two by Otsu's rule (the split with the largest variance between
// the classes; the first of equal ones), and the paper is the median (the
// lower one of an even count) of the light class, the sums above the split.
// A page of a single sum is all paper. 0 for an empty page.
int estimatePaperSum(const Image& page);

// Divides every pixel's intensity by the paper's: each channel byte v becomes
// v * 765 / paperSum rounded to the nearest integer (halves up) and clamped to
// 255. A paperSum of 765 (white paper) or 0 (no paper) leaves the page as it is.
void normalizeToPaper(Image& page, int paperSum);

// ---------------------------------------------------------------------------
// Progress marks printed under the "|0 ... 100|" scale, one decision per page
// column: after each column pageHeight pixels are added to a counter, and a
// "*" is printed (and the counter cleared) once it reaches a thirtieth of the page.

struct ColumnProgress {
  long long step = 0;     // pageWidth * pageHeight / 30, rounded down
  long long counter = 0;  // pixels counted since the last mark
  int height = 0;         // pixels per column
};

ColumnProgress progressStart(int pageWidth, int pageHeight);
// Counts one finished column; true when it calls for a mark.
bool progressColumnDone(ColumnProgress& progress);
// Counts `columns` finished columns; returns how many marks they call for.
int progressColumnsDone(ColumnProgress& progress, int columns);
// Prints `count` marks and shows them at once.
void printProgressMarks(int count);

// ---------------------------------------------------------------------------
// Binarisation.

// True exactly when the pixel's channel sum is at most maxInkSum; at the
// default, when imageIntensity of a pixel with these bytes is below 0.87.
inline bool isInk(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  int maxInkSum = kDefaultMaxInkSum) {
  return r + g + b <= maxInkSum;
}

// Sizes inkMap to the page, all 0 (fresh memory: the pages that binarisation
// leaves without ink are never touched). False when the memory cannot be had.
bool allocateInkMap(RunState& state);

// Fills inkMap from pageImage by the rule isInk with maxInkSum (inkMap must
// be allocated, all 0: only the ink entries are stored), counts them in
// inkPixels, paints every ink pixel of resultImage pure green, prints the
// progress marks and "\n".
void binarizePage(RunState& state);

// True when more than half of the page's pixels are ink.
bool mostlyInk(const RunState& state);

// ---------------------------------------------------------------------------
// Separation.

// One grown candidate, handed to the scan's handler.
struct Candidate {
  SymbolBox box;          // its extremes
  int pixels = 0;         // ink pixels it took from the map
  bool accepted = false;  // box area above kMinArea
};

// Called for every candidate in scan order; returns false to stop the scan.
using CandidateHandler = std::function<bool(RunState&, const Candidate&)>;

// Sets the box to 66666 / -66666, values that the first pixel taken replaces.
void resetSymbolBox(SymbolBox& box);
bool passesAreaTest(const SymbolBox& box);

// Grows the current symbol from the window around (x, y): takes the ink of
// the 13 x 13 window into the current box and grows on, depth first, from the
// window's corners but the one it was grown `from`. Returns the number of ink
// pixels taken.
int growSymbol(RunState& state, int x, int y, int depth, Corner from);

// Scans inkMap column by column, grows a candidate from every ink entry it
// meets and hands it to `handler`; prints the progress marks of the columns
// finished and a final "\n", each after the held recognitions. False when the
// handler stopped the scan.
bool scanSymbols(RunState& state, const CandidateHandler& handler);

// The scan with the program's handler: every accepted candidate gets the next
// symbolCount, its red box, its sample file and its recognition line. The
// recognitions are held and evaluated in groups; the lines and marks come out
// in the same order as one symbol at a time. When a sample file cannot be
// written completely the scan stops, the file is reported after the bar's line
// end, and the result is false.
bool separateSymbols(RunState& state);

// Paints the outline through the current box's outermost pixels pure red on resultImage.
void drawSymbolBox(RunState& state);

// ---------------------------------------------------------------------------
// Sampling.

// The grid over pageImage for x in minX .. maxX - 1, y in minY .. maxY - 1;
// maxX > minX and maxY > minY.
SymbolGrid symbolGrid(const RunState& state, int minX, int minY, int maxX, int maxY);

// sampleDir + symbolName + "_" + symbolCount + ".tga".
std::string sampleFileName(const RunState& state);

// Writes the grid as a 20 x 20 gray image to sampleFileName. False when the
// write did not complete (a full disk); nothing is printed. When the file
// cannot be created, the held recognitions are printed, then the bar's line
// end and a message naming the file and the system's reason, and the program
// ends in the failed check `filePtr`.
bool writeSampleFile(RunState& state, const SymbolGrid& grid);

// Prints that `path` was not written completely.
void reportWriteFailure(const std::string& path);

// Prints that `path` could not be created, with the system's reason for `error` (an errno).
void reportCreateFailure(const std::string& path, int error);

// ---------------------------------------------------------------------------
// Recognition.

using InputVector = std::array<float, kInputCount>;

// The network input: index cx * 20 + cy, 1 - mean clamped to 0 .. 1.
InputVector inputVector(const SymbolGrid& grid);

// Holds the grid's recognition under the current symbolCount; recognises and
// prints the held ones when a group is full. Does nothing without a network.
void holdRecognition(RunState& state, const SymbolGrid& grid);

// Evaluates the network on every held grid (several at once) and prints, in
// order, each one's outputs and "Simbolo:%d  Numero: %d\n\n": the same lines
// and activations as evaluating one after another. Empties the held list.
void printHeldRecognitions(RunState& state);

}  // namespace glyphcut
