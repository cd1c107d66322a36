// The record of how a network was made: JSON text and back.
#include <gtest/gtest.h>

#include <string>

#include "net_record.h"

namespace {

// Checks that a record written as JSON text parses back equal, and that damaged text is refused
// with an exact message. Both tests start from the one sample record here: the round trip compares
// it field by field, and the refusal cases edit its JSON text. Its values are chosen to strain the
// format: a folder with quotes, a backslash and a newline, an empty answer list, and the largest
// unsigned 32-bit seed.
NetRecord sampleRecord() {
  return {.program = "netdrill",
          .version = "1.2.3",
          .banks = {{.folder = "a \"b\"\\c\nd", .samples = 300, .testAnswers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8}},
                    {.folder = "/banco/dois", .samples = 7, .testAnswers = {}}},
          .steps = 1200000,
          .seed = 4294967295u,
          .augment = 20,
          .sampling = "aspect"};
}

void expectSame(const NetRecord& a, const NetRecord& b) {
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.version, b.version);
  // Stops here on a size mismatch, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(a.banks.size(), b.banks.size());
  for (std::size_t i = 0; i < a.banks.size(); ++i) {
    EXPECT_EQ(a.banks[i].folder, b.banks[i].folder);
    EXPECT_EQ(a.banks[i].samples, b.banks[i].samples);
    EXPECT_EQ(a.banks[i].testAnswers, b.banks[i].testAnswers);
  }
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.augment, b.augment);
  EXPECT_EQ(a.sampling, b.sampling);
}

TEST(NetRecord, RoundTripKeepsEveryFieldAndEscapesStrings) {
  const std::string text = netRecordJson(sampleRecord());
  // In the raw string, \n is a backslash and an n, so the newline in the folder must come out
  // escaped.
  EXPECT_NE(text.find(R"("folder": "a \"b\"\\c\nd")"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  std::string problem;
  const std::optional<NetRecord> back = netRecordParse(text, problem);
  ASSERT_TRUE(back) << problem;
  expectSame(*back, sampleRecord());
}

TEST(NetRecord, BrokenRecordsAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  std::string withoutSeed = netRecordJson(sampleRecord());
  // The 6 counts the quotes around seed. Renaming the key leaves valid JSON, so only the lookup of
  // seed can fail.
  withoutSeed.replace(withoutSeed.find("\"seed\""), 6, "\"semente\"");
  std::string wrongSteps = netRecordJson(sampleRecord());
  // Swaps the seven digits for a quoted string, keeping the key. The digits must occur nowhere
  // earlier in the text, as the first match is replaced.
  wrongSteps.replace(wrongSteps.find("1200000"), 7, "\"many\"");
  const Case cases[] = {
      {.name = "not JSON", .text = "{\"program\":", .problem = "nao e um objeto JSON"},
      {.name = "an array", .text = "[1, 2]", .problem = "nao e um objeto JSON"},
      {.name = "a missing key", .text = withoutSeed, .problem = "chave ausente: seed"},
      {.name = "a key of another type", .text = wrongSteps,
       .problem = "valor de tipo errado em steps"},
      {.name = "banks not a list",
       .text = R"({"program":"p","version":"v","banks":3,"steps":1,"seed":1,"augment":0,"sampling":"box"})",
       .problem = "valor de tipo errado em banks"},
      {.name = "a bank without its answers",
       .text = R"({"program":"p","version":"v","banks":[{"folder":"f","samples":1}],"steps":1,"seed":1,"augment":0,"sampling":"box"})",
       .problem = "chave ausente: test_answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a message from the case before cannot satisfy the comparison.
    std::string problem;
    EXPECT_FALSE(netRecordParse(c.text, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
