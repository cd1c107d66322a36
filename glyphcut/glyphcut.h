// glyphcut: cuts the symbols out of one page image, writes a 20 x 20 gray
// sample of each, asks the trained network which digit it is and writes the
// page back with the ink painted green and every symbol boxed in red.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "image_file.h"
#include "large_buffer.h"
#include "neuralnet.h"
#include "replace_file.h"
#include "sample_grid.h"

namespace glyphcut {

// The inclusive extremes of the pixels taken for the current symbol.
struct SymbolBox {
  int minX = 0;
  int minY = 0;
  int maxX = 0;
  int maxY = 0;
};

inline constexpr int kGridSize = kSampleGridCells;  // samples and network inputs are 20 x 20 cells
inline constexpr int kInputCount = kGridSize * kGridSize;

// Mean intensity of each of the 20 x 20 cells, means[cx][cy]; 1.0 where no pixel fell.
using SymbolGrid = SampleGridMeans;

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

// The network's reading of one symbol: its largest output and the runner-up,
// each the first of equal ones (the rule of the printed answer).
struct SymbolReading {
  int digit = 0;              // index of the largest output: the printed "Simbolo"
  float output = 0.0f;        // its output
  int second = -1;            // index of the largest of the others; -1 for a one-output network
  float secondOutput = 0.0f;  // its output; 0 without one
};

// One accepted symbol as the run found it.
struct SymbolRecord {
  int number = 0;          // its symbolCount
  SymbolBox box;           // inclusive extremes in page coordinates (row 0 the bottom)
  std::string samplePath;  // its sample file (sampleFileName)
  std::optional<SymbolReading> reading;  // once recognised; empty without a network
};

// One symbol as the results show it: its place in the reading order and its
// box in display coordinates.
struct ResultSymbol {
  int number = 0;                        // its symbolCount
  int line = 0;                          // its text line, from 1 at the top of the page
  int position = 0;                      // its place in the line, from 1 at the left
  int x = 0;                             // the box's left column
  int y = 0;                             // the box's top row, row 0 the top row as displayed
  int width = 0;                         // maxX - minX + 1
  int height = 0;                        // maxY - minY + 1
  std::optional<SymbolReading> reading;  // empty without a network
  bool doubtful = true;                  // by isDoubtful
  std::string sample;                    // its sample file
};

// What a page's run found, for the table, the review picture and the quiet summary.
struct PageResults {
  std::string page;  // the page path as given
  int width = 0;
  int height = 0;
  std::vector<ResultSymbol> symbols;  // in reading order: line by line, each from the left
  std::vector<std::string> lines;     // each line's digits from the left, '?' where none was read
  int doubtfulCount = 0;
};

// The largest channel sum r + g + b of an ink pixel at the standard threshold:
// intensity below 0.87 (665 / 765 < 0.87 < 666 / 765).
inline constexpr int kDefaultMaxInkSum = 665;

// How the ink threshold was chosen (GLYPHCUT_THRESHOLD).
enum class ThresholdMode {
  standard,   // not set: 0.87, and a warning when most of the page turns out ink
  fixed,      // a number given by the user
  automatic,  // "auto": the page is divided by its paper's intensity, then 0.87 applies
  local,      // "local": each pixel against the mean and spread of the ink scale's window
};

// How the page's scale is chosen (GLYPHCUT_SCALE).
enum class ScaleMode {
  off,        // not set: the page is worked on as it is
  automatic,  // "auto": the digits' height is measured, and the page resampled when it
              // lies outside what the window growth handles
  fixed,      // a number F > 0: the page is resampled by F
};

// The page that separation, sampling and recognition work on, against the page
// as read: working pixel (X, Y) covers the page's pixels [X / factor, (X + 1) /
// factor) along each axis.
struct PageScale {
  double factor = 1.0;  // working size / page size; 1: the working page is the page as read
  int pageWidth = 0;    // the page as read
  int pageHeight = 0;
};

// The run's settings: what the options and the environment (applySettings)
// set before any page is read. Every page of the run starts with them; a page
// of several gets its own copy (pageState), which its set-up, its network's
// record and its own streams then change for that page.
struct RunSettings {
  std::string symbolName = "Teste";  // one plain file-name word typed by the user

  // Where the page's messages go: standard output and standard error, or the
  // page's own streams while pages are read side by side.
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  // What the run reports besides its transcript; empty or false: nothing.
  std::string tablePath;   // the table of every page's symbols (result_table.h)
  std::string reviewPath;  // the labelled picture of the page (review_image.h); the
                           // run's folder of pictures before a page of several is set up
  bool quiet = false;      // no progress and no symbol lines; a summary per page instead

  // Where the network comes from, what is ink, how samples are laid.
  std::string networkBase;    // the network's path without .nnt / .bin
  bool networkAsked = false;  // networkBase named by -N or GLYPHCUT_NETWORK, not the default
  ThresholdMode thresholdMode = ThresholdMode::standard;
  int maxInkSum = kDefaultMaxInkSum;         // a pixel is ink when r + g + b is at most this
  std::uint64_t memoryBudget = 0;            // bytes the run may hold at once (GLYPHCUT_MAX_MEMORY)
  std::optional<SampleShape> sampleSetting;  // GLYPHCUT_SAMPLE, when set

  // The page's scale, and how symbols are told apart.
  ScaleMode scaleMode = ScaleMode::off;
  double requestedScale = 1.0;  // the F of ScaleMode::fixed
  bool splitTouching = false;   // cut symbols as wide as several digits into digits
};

// Everything the phases of one page share: the run's settings and what the
// page's work finds. main owns the run's; a run of several pages gives each
// page its own; tests build their own.
struct RunState : RunSettings {
  std::string inputPath;    // the page path as given on the command line
  std::string workDir;      // folder of the page, ending in '/', or "" for the current folder
  std::string sampleDir;    // workDir + "Teste/", or the -o folder: receives samples and the
                            // result image
  std::string pageTag;      // "" for a page alone in its sample folder; else what tells its
                            // files from those of the run's other pages there (pageTags)
  NetPtr network;           // the recognising network; empty when recognition is off
  ImagePtr pageImage;       // the page as read, or the working page that preparePage
                            // makes of it; never painted
  ImagePtr resultImage;     // the page read again; painted, then written
  int pageWidth = 0;        // pageImage->width
  int pageHeight = 0;       // pageImage->height
  ZeroedByteBuffer inkMap;  // pageWidth * pageHeight entries, index x * pageHeight + y:
                            // 0xFF ink not yet taken by a symbol, 0 otherwise
  SymbolBox box;            // box of the symbol being grown or handled
  int symbolCount = 0;      // accepted symbols so far: the current symbol's number
  HeldRecognitions held;    // recognitions not yet printed
  std::vector<SymbolRecord> symbols;  // every accepted symbol so far: symbols[n - 1] is number n
  std::vector<PageResults> results;   // the pages finished so far, for the table
  SampleShape sampleShape = SampleShape::box;  // how samples are laid (applyNetworkRecord)

  std::uint64_t inkPixels = 0;  // ink entries that binarisation stored
  WriteResult sampleWrite;      // how the last sample file write ended

  // The page's scale and what follows from it (preparePage).
  PageScale scale;  // the working page against the page as read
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

struct GlyphcutOptions;  // command_line.h

// The whole program: options and pages, settings, the checks of every page
// before the prompt, dialogue, each page's phases, result image and reports
// (one after another, or side by side with --jobs), the table, and last the
// check that standard output took everything. The settings that `state`
// holds on entry are the run's (the options and the environment change
// them); after a run of one page, it holds that page's state. Returns the
// exit status: 0 after a run in which every page was read, for the usage
// (-h, --help) and the version (-V, --version); 1 for a wrong argument
// count, a malformed setting, a network asked for that cannot be loaded, a
// refused symbol name, a table or review name that cannot be used, any page
// that failed (it cannot be read, its run needs more than the memory budget,
// its sample folder cannot be created or written into, a file of it could
// not be created or written completely), a table that could not be written,
// or standard output that could not be written; 2 for a wrong option.
int runGlyphcut(RunState& state, int argc, const char* const* argv);

// The folder part of a page path: everything up to and including its last
// '/', or "" (the current folder) when it has none.
std::string folderOf(const std::string& path);

// Sets inputPath, workDir and sampleDir from the page path, and networkBase,
// unless a network was asked for (networkAsked), to its default,
// workDir + "Rede01".
void setPaths(RunState& state, const std::string& pagePath);

// The checks of a page (its paths set) before the prompt: it is a plain file
// whose header can be read, its run fits the memory budget (`memoryNeed` gets
// what the run holds at its peak), its sample folder exists or is created
// (said on the error stream) and takes files. False, after a message on the
// error stream, at the first that fails.
bool pageReady(const RunState& state, std::uint64_t& memoryNeed);

// Whether the network that -N or GLYPHCUT_NETWORK names loads and takes
// kInputCount inputs (true when none was asked for). False after the message
// "glyphcut: rede <base> ..." on the error stream.
bool askedNetworkUsable(const RunSettings& state);

// A page's work after the prompt: its network, both reads, binarisation,
// separation with its samples and recognition, the time line, the result
// image and the reports; the page's images are released at the end. False
// when any of it failed (reported on the error stream); memory that runs out
// on the way is such a failure. cutPage and then savePage.
bool runPage(RunState& state, std::chrono::steady_clock::time_point start);

// The tag of each page, for its files in a sample folder that other pages of
// the run share: its file name's stem ("scan" for "a/scan.png"), the k-th
// page of a stem (k >= 2) "<stem>_<k>", and where that is another page's tag
// already, the next k that is not.
std::vector<std::string> pageTags(std::span<const std::string> pages);

// For each folder, whether another of the list is the same folder: compared
// as absolute paths with "." and ".." resolved and the symbolic links of
// their existing part followed.
std::vector<bool> sharedFolders(std::span<const std::string> folders);

// The result image's path: sampleDir + "Saida Rastreamento.tga", or with a
// tag, sampleDir + "Saida Rastreamento <tag>.tga".
std::string resultFileName(const RunState& state);

// Reads one word as formatted "%s" input does: skips white space, stops before
// the next white space (left unread). False, and `word` unchanged, at end of input.
bool readWord(std::FILE* in, std::string& word);

// True when the name can be used as part of a file name in the sample folder:
// not ".", "..", nor holding '/' or a NUL byte.
bool isPlainName(const std::string& name);

// Longest symbol name whose sample file names ("<name>_<number>.tga", the
// number up to 10 digits) fit the 255 bytes that a file name may have.
inline constexpr std::size_t kMaxSymbolNameBytes = 240;

struct PageReports;  // reports.h

// The first part of runPage: everything up to the result image, whose write
// mostly waits for the disk; the reports are started (`reports`) and the
// page image and the ink map released. False, the page released, when any
// of it failed.
bool cutPage(RunState& state, std::chrono::steady_clock::time_point start, PageReports& reports);

// The rest: when `cut`, the result image written and the reports finished;
// then the page released and its streams flushed. True when the page was read
// whole.
bool savePage(RunState& state, PageReports& reports, bool cut);

// Loads networkBase and prints the layer lines read (not in a quiet run). On
// failure, or when its input layer is not of kInputCount neurons, `network`
// stays empty, and: for the default network, one warning naming it on the
// error stream, and true (the run goes on without recognition); for a network
// asked for, the message of askedNetworkUsable, and false.
bool loadNetwork(RunState& state);

// Sets sampleShape: the shape of the record networkBase + ".json" that
// netdrill writes beside the network, when it is there and the network was
// loaded, else GLYPHCUT_SAMPLE's (sampleSetting), else box. A record read
// prints on the error stream one line naming the network and how it was
// trained, and a warning there when GLYPHCUT_SAMPLE says otherwise; a record
// that cannot be read is named in a warning and then ignored.
void applyNetworkRecord(RunState& state);

// ---------------------------------------------------------------------------
// Usage and settings.

// The usage: what the program does, its arguments and options, the prompt,
// the files it reads and writes, its settings. -h and --help print it on
// standard output; a refused command line shows it on standard error.
const char* usageText();
// The message of a wrong argument count on `out`, then the one usage line on `err`.
void printWrongCount(std::FILE* out, std::FILE* err);

// Takes GLYPHCUT_NETWORK, GLYPHCUT_THRESHOLD, GLYPHCUT_MAX_MEMORY,
// GLYPHCUT_SAMPLE and GLYPHCUT_SCALE from the environment into the settings;
// -N, -t and --scale stand for the first, the second and the last, and when
// given, win (the variable is not read). The budget defaults to
// defaultMemoryBudget(). False, after a message on the error stream naming the
// variable and its value, when one is set to a value that cannot be used.
bool applySettings(RunSettings& state, const GlyphcutOptions& options);

// ---------------------------------------------------------------------------
// The memory a run needs.

// Whether the run on a page of this header fits state.memoryBudget; `need`
// gets what the run holds at its peak, known before anything is decoded: both
// copies of the page, the ink map, what the reader takes while it decodes the
// second copy, and the second buffer that turning a page upright by a quarter
// turn takes. False, after a message on the error stream naming the need, its
// parts, the budget and the setting.
bool pageFitsMemoryBudget(const RunState& state, const ImageFileInfo& page, std::uint64_t& need);

// ---------------------------------------------------------------------------
// The ink threshold and the paper.

struct ThresholdSetting {
  bool valid = false;  // false: the text is no threshold
  ThresholdMode mode = ThresholdMode::standard;
  int maxInkSum = kDefaultMaxInkSum;
};

// A GLYPHCUT_THRESHOLD value: exactly "auto" or "local", or a decimal number t strictly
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
// Prints `count` marks and shows them at once; nothing in a quiet run.
void printProgressMarks(const RunState& state, int count);
// Ends the line of a phase's marks; nothing in a quiet run.
void endProgressLine(const RunState& state);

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
// progress marks and "\n" (a quiet run neither).
void binarizePage(RunState& state);

// binarizePage without painting the result image or printing marks: the ink
// of the working page (pageImage) alone.
void binarizeWorkingPage(RunState& state);

// The marks of a whole page of pageWidth x pageHeight, then "\n".
void printPageMarks(const RunState& state);

// Stores the ink bytes of a strip of `rows` rows (row after row, `width`
// bytes each) into the columns of the map from row y0 on. Only ink is stored:
// the map's other entries stay as they are (0 in a fresh map).
void storeInkStrip(const std::uint8_t* strip, int width, int rows, std::uint8_t* map, int height,
                   int y0);

// The map's entries of rows y0 .. y0 + rows - 1 into a strip, row after row.
void loadInkStrip(const std::uint8_t* map, int height, int y0, int rows, int width,
                  std::uint8_t* strip);

// True when more than half of the page's pixels are ink.
bool mostlyInk(const RunState& state);

// ---------------------------------------------------------------------------
// The local threshold (Sauvola's rule), for uneven light, shadows and tinted
// paper: a pixel is ink when its channel sum s = r + g + b is at most
// m * (1 + k * (d / 382.5 - 1)), m and d the mean and standard deviation of
// the sums in the square window around it (cut to the page), k = kLocalK.

inline constexpr double kLocalK = 0.1;

// The window's side for digits of `digitHeight` pixels: about the digits'
// height, odd, at least 15.
int localWindowFor(int digitHeight);

// Fills inkMap (allocated, all 0) from pageImage by the local rule over
// windows of `window` pixels a side, and counts the ink in inkPixels. The
// window sums come from running sums (each column's sum over the window's
// rows, advanced row by row, then a running sum along the row), so the cost
// is linear in the page's pixels whatever the window. Memory: four rows of
// pageWidth 64-bit sums, the 16-bit channel sums of window + 1 rows (at most
// the page's) and a strip of 64 rows of pageWidth bytes.
void binarizeLocal(RunState& state, int window);

// Makes the working page's paper white for sampling, after the local
// threshold: the paper's sum is measured in blocks of `block` pixels a side
// (the mean of the sums that are not ink; a block with too little paper takes
// its neighbours'), and every pixel's channels are multiplied by the gain
// 765 / paper, interpolated between block centres (rounded, at most 255). Memory: two floats per
// block and a strip of 64 rows of pageWidth bytes.
void flattenPaper(RunState& state, int block);

// ---------------------------------------------------------------------------
// The ink's components: 8-connected sets of ink entries of the map.

struct InkComponent {
  SymbolBox box;   // inclusive extremes
  int pixels = 0;  // ink entries
  int seedX = 0;   // one of its entries: the first of its leftmost column
  int seedY = 0;
};

// Called once per component, after the scan has passed its last column.
using ComponentVisitor = std::function<void(RunState&, const InkComponent&)>;

// Finds the components of inkMap column by column, from runs of ink in each
// column joined to the touching runs of the column before. The visitor may
// clear the component it is given (the scan no longer reads its columns).
// Memory: the runs of two columns and one record per component that
// reaches the current column, so at most 3 * (pageHeight + 1) / 2 records.
void forEachInkComponent(RunState& state, const ComponentVisitor& visitor);

// Sets every entry of the component to 0.
void clearInkComponent(RunState& state, const InkComponent& component);

// A speck: a component whose box is narrower and lower than a quarter of
// the digits' height (noise or dust).
bool isSpeck(const InkComponent& component, int digitHeight);

// Clears every speck of inkMap and takes its pixels off inkPixels; returns how many.
int dropSpecks(RunState& state, int digitHeight);

// The same for specks among `components`, found on the map as it is.
int dropSpecksAmong(RunState& state, int digitHeight, const std::vector<InkComponent>& components);

// ---------------------------------------------------------------------------
// The page's scale.

struct ScaleSetting {
  bool valid = false;  // false: the text is no scale
  ScaleMode mode = ScaleMode::off;
  double factor = 1.0;  // for ScaleMode::fixed
};

inline constexpr double kLeastScale = 0.05;  // the range of a given factor F
inline constexpr double kMostScale = 8.0;

// A GLYPHCUT_SCALE value: exactly "auto", or a decimal number F from 0.05 to 8
// ("2", "0.5", "1.25"; digits with one point, no sign or exponent).
ScaleSetting parseScale(const std::string& text);

// Digits whose typical height lies in this range are separated as they are;
// other pages are resampled so that it becomes kWorkingDigitHeight, the
// height of the digits that the bundled banks were cut from.
inline constexpr int kLeastDigitHeight = 30;
inline constexpr int kMostDigitHeight = 70;
inline constexpr int kWorkingDigitHeight = 40;
inline constexpr int kLeastComponentPixels = 8;  // smaller components say nothing of the scale

// What the ink's components in inkMap say of the page.
struct InkMeasure {
  // The height that half of the ink lies in components no taller than
  // (components of fewer than kLeastComponentPixels left out); 0 without such ink.
  int digitHeight = 0;
  // The components that are specks at any height in range: narrower and lower
  // than kMostDigitHeight / 4.
  std::vector<InkComponent> small;
};

InkMeasure measureInk(RunState& state);

// The factor that brings digits of `digitHeight` into range: 1 within
// kLeastDigitHeight .. kMostDigitHeight (and for 0), else kWorkingDigitHeight /
// digitHeight, or the whole ratio n or 1 / n nearest to it when that lies within
// a tenth of it (whole pixels then map to whole blocks).
double scaleFactorFor(int digitHeight);

// Pixels along an axis of `length` pixels once resampled by `factor`:
// ceil(length * factor), at least 1.
int scaledLength(int length, double factor);

// The page resampled by `factor`, scaledLength of each side: each new pixel
// the mean of the pixels it covers (weighted by the part covered) when
// shrinking, bilinear between the nearest pixel centres when enlarging.
// Memory: the new image, 3 * scaledLength(width) * scaledLength(height) bytes,
// and one row of 3 * scaledLength(width) floats.
ImagePtr resampleImage(const Image& page, double factor);

// The box on the page as read that covers a box on the working page.
SymbolBox pageBoxOf(const PageScale& scale, const SymbolBox& box);

// Paints every pixel of resultImage pure green whose working pixel is ink in inkMap.
void paintInkMappedBack(RunState& state);

// Binarisation when a scale or the local threshold is set, in place of
// binarizePage: measures the digits' height (for the automatic scale and the
// local threshold), resamples pageImage when the scale calls for it (the
// result image keeps the page as read), fills inkMap for the working page (at
// the local threshold with a window tied to the height, and without specks),
// paints the ink on resultImage and prints the progress marks and "\n". A
// page in range at a global threshold comes out exactly as from binarizePage.
// False, after a message on the error stream, when the working page or its
// ink map cannot be had.
bool preparePage(RunState& state);

// ---------------------------------------------------------------------------
// Separation.

// One grown candidate, handed to the scan's handler.
struct Candidate {
  SymbolBox box;          // its extremes
  int pixels = 0;         // ink pixels it took from the map
  bool accepted = false;  // box area above kMinArea
  int firstX = 0;         // the ink entry it was grown from: the first of it that the scan met
  int firstY = 0;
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

// Every candidate of inkMap, grown as scanSymbols grows them, in its order;
// nothing printed.
std::vector<Candidate> growCandidates(RunState& state);

// The scan with the program's handler: every accepted candidate gets the next
// symbolCount, its record, its red box, its sample file and its recognition line. The
// recognitions are held and evaluated in groups; the lines and marks come out
// in the same order as one symbol at a time. When a sample file cannot be
// created or written completely the scan stops, the file is reported after
// the bar's line end, and the result is false.
bool separateSymbols(RunState& state);

// Paints the outline through the current box's outermost pixels pure red on
// resultImage (through the box it covers on the page as read, when resampled).
void drawSymbolBox(RunState& state);

// ---------------------------------------------------------------------------
// Separation by lines, with a scale or with splitTouching: every candidate of
// the page is grown first; then the pieces of one digit are joined, and
// symbols as wide as several digits are cut, before any symbol is numbered.

// A symbol that separation by lines hands on.
struct FoundSymbol {
  SymbolBox box;   // on the working page
  int firstX = 0;  // its first pixel in the scan's order (leftmost column, lowest y there)
  int firstY = 0;
  // Its grid when it was formed already: that of a piece cut from a wider
  // symbol (the rest of the piece's box paper), or of a symbol that the
  // network read whole in its place (held apart, so that the page's thousands
  // of symbols stay small records).
  std::shared_ptr<const SymbolGrid> grid;
};

// Hands on `symbols`, in the scan's order of their first pixels, as
// separateSymbols hands on its accepted candidates: each gets the next
// symbolCount, its record, its red box, its sample file (from its grid when
// it has one) and its recognition line, after the marks of the columns before
// its first pixel; the marks of the columns left, the held recognitions and
// "\n" close the bar, as scanSymbols closes it. False, the symbols after it
// left alone, when a sample file could not be created or written completely
// (not reported).
bool handOnSymbols(RunState& state, std::span<const FoundSymbol> symbols);

// The typical digit of a symbol's line.
struct LineDigit {
  int height = 0;
  int width = 0;
};

// Joined pieces may reach this far past the line's typical digit height,
// across and down.
inline constexpr double kJoinReach = 1.25;

// The typical digit of the line of each box: the lines are those of
// groupIntoLines over the boxes at least half as tall as the page's median
// box; a line's typical digit is the median height and width of those. A
// lower box takes the line of the tall box it overlaps most in x (the page's
// median box when it overlaps none).
std::vector<LineDigit> lineDigits(std::span<const SymbolBox> boxes);

// Joins the candidates that lie within one digit's extent: two whose boxes
// overlap in x become one when their union is at most kJoinReach times the
// line's typical height both across and down (the smallest unions first).
// Candidates narrower and lower than a quarter of the page's median box
// height are specks and join nothing. Returns the accepted and joined
// symbols (a union that passes the area test) in scan order.
std::vector<FoundSymbol> joinPieces(std::span<const Candidate> candidates);

// A symbol may be cut when it is at least kSplitFactor times as wide as a
// digit of its line, taken as the line's median width, at most kDigitAspect
// times its height; below kSureSplitFactor digits, leaving it whole is one of
// the choices.
inline constexpr double kSplitFactor = 1.2;
inline constexpr double kSureSplitFactor = 1.6;
inline constexpr double kDigitAspect = 0.75;

// The numbers of digits among which the network chooses for a box.
struct DigitCounts {
  int least = 1;
  int most = 1;  // 1: the box is one digit
};

// How many digits a box's width suggests on a line of typical `digit`: 1 when
// it is narrower than kSplitFactor digits; else from one fewer than its width
// in digits, rounded (at least 2, or 1 below kSureSplitFactor), to that width.
DigitCounts digitsAcross(const SymbolBox& box, const LineDigit& digit);

// The symbol whole or cut into each of `counts` pieces, as the network reads
// best: the geometric mean of the pieces' largest outputs, highest first. The
// cuts run along paths of least ink from the symbol's top row to its bottom
// one (each row's cut at most one column from the row before's) in `ink` (a
// copy of the working page's ink map); among the few lightest paths near each
// expected cut, the network chooses (the product of the pieces' largest
// outputs, highest first; the lightest path without a network). Pieces
// without ink are left out; a count that no cut fits is not offered.
std::vector<FoundSymbol> splitSymbol(RunState& state, const std::uint8_t* ink,
                                     const FoundSymbol& symbol, const DigitCounts& counts);

// Separation by lines with the program's handling: the symbols in the scan's
// order of their first pixels, each numbered, boxed, sampled and recognised as
// separateSymbols does, the marks and lines printed in the same order. False
// when a sample file could not be written completely (reported).
bool separateByLines(RunState& state);

// ---------------------------------------------------------------------------
// Sampling.

// The grid over pageImage for x in minX .. maxX - 1, y in minY .. maxY - 1
// (maxX > minX and maxY > minY), laid by sampleShape: over that box, or over
// the square around it, whose part outside the box is paper.
SymbolGrid symbolGrid(const RunState& state, int minX, int minY, int maxX, int maxY);

// The same grid over any image, laid by `shape`.
SymbolGrid imageGrid(const Image& image, SampleShape shape, int minX, int minY, int maxX, int maxY);

// sampleDir + symbolName + "_" + symbolCount + ".tga", or with a page tag,
// sampleDir + symbolName + "_" + pageTag + "_" + symbolCount + ".tga".
std::string sampleFileName(const RunState& state);

// Writes the grid as a 20 x 20 gray image to sampleFileName; how it went is
// kept in sampleWrite. False when it was not written (it could not be created,
// or a full disk cut it short): nothing is printed, and no part of it stays.
bool writeSampleFile(RunState& state, const SymbolGrid& grid);

// True for a write that went through; otherwise prints on `err` the message of
// its outcome (that `path` could not be created, with the system's reason, or
// that it was not written completely) and returns false.
bool reportedWrite(std::FILE* err, const std::string& path, const WriteResult& result);

// ---------------------------------------------------------------------------
// Recognition.

using InputVector = std::array<float, kInputCount>;

// The network input: index cx * 20 + cy, 1 - mean clamped to 0 .. 1.
InputVector inputVector(const SymbolGrid& grid);

// The reading of a network's outputs.
SymbolReading readOutputs(std::span<const float> outputs);

// Holds the grid's recognition under the current symbolCount; recognises and
// prints the held ones when a group is full. Does nothing without a network.
void holdRecognition(RunState& state, const SymbolGrid& grid);

// Evaluates the network on every held grid (several at once) and prints, in
// order, each one's outputs and "Simbolo:%d  Numero: %d\n\n": the same lines
// and activations as evaluating one after another (a quiet run prints
// nothing). Each reading goes into the symbol's record when there is one.
// Empties the held list.
void printHeldRecognitions(RunState& state);

}  // namespace glyphcut
