// The table of the symbols: CSV or JSON text of the pages' results.
#include "result_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "page_results.h"
#include "reports.h"

namespace glyphcut {

namespace {

// Turns the pages' results into one text, CSV or JSON, and writes it to a stream or a file.
// writeTable picks the format from the path, has tableText build the whole text in memory, and
// only then starts output. Both builders walk pages and then symbols in the order given, and both
// take the digit and confidence texts from readingFields, so a missing value is missing in both
// formats. These names make the CSV header; the CSV row and the JSON keys are written out
// separately and must be changed together with them.
constexpr const char* kColumns[] = {
    "page",  "n",          "line",   "position",          "x",        "y",     "width", "height",
    "digit", "confidence", "second", "second_confidence", "doubtful", "sample"};

// An output with 4 decimals; empty when it is no finite number.
std::string fourDecimals(float value) {
  // The empty text becomes an empty CSV field or a JSON null; JSON has no way to write NaN or
  // infinity.
  if (!std::isfinite(value)) return {};
  std::string text(32, '\0');
  // to_chars ignores the locale, so the decimal mark is a point and can't be mistaken for the CSV
  // comma: 0.5 gives "0.5000".
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 4);
  // to_chars writes no terminator; its end pointer is the only sign of how much of the buffer is
  // text.
  text.resize(static_cast<std::size_t>(end.ptr - text.data()));
  return text;
}

// The values of one row that are numbers or empty, in column order from
// "digit" to "second_confidence".
struct ReadingFields {
  std::string digit, confidence, second, secondConfidence;
};

// Fields left unset stay empty: all four without a reading, the last two when there is no
// runner-up.
ReadingFields readingFields(const ResultSymbol& symbol) {
  ReadingFields fields;
  if (!symbol.reading) return fields;
  const SymbolReading& r = *symbol.reading;
  fields.digit = std::to_string(r.digit);
  fields.confidence = fourDecimals(r.output);
  // A negative second means that there is no runner-up; 0 is a real digit and must pass.
  if (r.second >= 0) {
    fields.second = std::to_string(r.second);
    fields.secondConfidence = fourDecimals(r.secondOutput);
  }
  return fields;
}

// --- CSV ---------------------------------------------------------------------

// A field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds
// a comma, a quote or a line break.
void appendCsvField(std::string& out, std::string_view field) {
  // The text a"b is written as "a""b", while plain numbers and empty fields go out unquoted.
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// An empty field still gets its comma, so later values keep their columns.
void appendCsvRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendCsvField(out, fields[i]);
  }
  out += "\r\n";
}

std::string csvText(std::span<const PageResults> pages) {
  std::string out;
  // The header goes out first, even when there are no pages.
  appendCsvRow(out, std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  for (const PageResults& page : pages) {
    for (const ResultSymbol& s : page.symbols) {
      ReadingFields r = readingFields(s);
      // Values match kColumns by position alone; a column added or moved there needs the same
      // change here.
      appendCsvRow(out, {page.page, std::to_string(s.number), std::to_string(s.line),
                         std::to_string(s.position), std::to_string(s.x), std::to_string(s.y),
                         std::to_string(s.width), std::to_string(s.height), std::move(r.digit),
                         std::move(r.confidence), std::move(r.second),
                         std::move(r.secondConfidence), s.doubtful ? "true" : "false", s.sample});
    }
  }
  return out;
}

// --- JSON --------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  // The cast matters where char is signed: a byte such as 0xE2 would otherwise compare as
  // negative. The caller passes an index inside the text.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A smaller second byte would be an overlong form of a character that fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // Keeps the result at or below U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, since a sequence cut off by the end of the
  // text would be read past it.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A JSON string of the text: quotes, backslashes and control characters
// escaped; bytes that are no UTF-8 become U+FFFD, so the document stays UTF-8.
void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(text, at);
      if (length == 0) {
        out += "\\ufffd";
        // Only one byte is skipped, so the next is tested afresh: E2 82 followed by "a" gives two
        // U+FFFD and then keeps the "a".
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    // Every branch below handles exactly this one byte, already held in c.
    ++at;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      constexpr const char* kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The number's text goes in without quotes, so a reader gets a JSON number rather than a string.
void appendJsonNumberOrNull(std::string& out, const std::string& number) {
  out += number.empty() ? std::string("null") : number;
}

// Repeats the page name in each symbol, so a symbol object holds the same values as a CSV row.
void appendJsonSymbol(std::string& out, const PageResults& page, const ResultSymbol& s) {
  const ReadingFields r = readingFields(s);
  out += "{\"page\":";
  appendJsonString(out, page.page);
  out += ",\"n\":" + std::to_string(s.number);
  out += ",\"line\":" + std::to_string(s.line);
  out += ",\"position\":" + std::to_string(s.position);
  out += ",\"x\":" + std::to_string(s.x);
  out += ",\"y\":" + std::to_string(s.y);
  out += ",\"width\":" + std::to_string(s.width);
  out += ",\"height\":" + std::to_string(s.height);
  out += ",\"digit\":";
  appendJsonNumberOrNull(out, r.digit);
  out += ",\"confidence\":";
  appendJsonNumberOrNull(out, r.confidence);
  out += ",\"second\":";
  appendJsonNumberOrNull(out, r.second);
  out += ",\"second_confidence\":";
  appendJsonNumberOrNull(out, r.secondConfidence);
  out += s.doubtful ? ",\"doubtful\":true" : ",\"doubtful\":false";
  out += ",\"sample\":";
  appendJsonString(out, s.sample);
  out += '}';
}

std::string jsonText(std::span<const PageResults> pages) {
  std::string out = "[";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageResults& page = pages[p];
    // The comma comes before every page but the first, so none trails the last; with no pages the
    // text is "[", a line break and "]".
    out += p == 0 ? "\n" : ",\n";
    out += "{\"page\":";
    appendJsonString(out, page.page);
    out += ",\"width\":" + std::to_string(page.width);
    out += ",\"height\":" + std::to_string(page.height);
    out += ",\"lines\":[";
    for (std::size_t l = 0; l < page.lines.size(); ++l) {
      if (l > 0) out += ',';
      appendJsonString(out, page.lines[l]);
    }
    out += "],\"symbols\":[";
    for (std::size_t i = 0; i < page.symbols.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      appendJsonSymbol(out, page, page.symbols[i]);
    }
    out += "]}";
  }
  out += "\n]\n";
  return out;
}

}  // namespace

std::optional<TableFormat> tableFormatOf(const std::string& path) {
  // "-" has no extension to judge by, so it is matched as a whole name.
  if (path == "-" || endsWithIgnoringCase(path, ".csv")) return TableFormat::csv;
  if (endsWithIgnoringCase(path, ".json")) return TableFormat::json;
  return std::nullopt;
}

std::string tableText(std::span<const PageResults> pages, TableFormat format) {
  return format == TableFormat::csv ? csvText(pages) : jsonText(pages);
}

bool writeTable(const std::string& path, std::span<const PageResults> pages, std::FILE* out,
                std::FILE* err) {
  const std::optional<TableFormat> format = tableFormatOf(path);
  // A name with neither extension ends here, before any text is built or output touched.
  if (!format) return false;
  const std::string text = tableText(pages, *format);
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);  // standard output is checked at the end of the run
    return true;
  }
  // The span only views the bytes of text, which lives until this function returns.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return writeReportFile(err, "a tabela", path, std::span(bytes, text.size()));
}

}  // namespace glyphcut
