// kelvoran-check's pieces over bytes in memory: the name kelvoran opens,
// names in JSON, the byte order of markers that read the same both ways,
// the read budget of inputs that cannot be positioned, the header text's
// length, and the JSON of outputs that are partial.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"
#include "framing.h"
#include "input.h"
#include "json_text.h"
#include "kelvoran_layout.h"
#include "run.h"
#include "walk.h"

namespace {

struct NameCase {
  std::string arg;
  std::string opened;
};

TEST(OpenedName, TrimsBlanksAndNeverCuts) {
  const std::string long_name = std::string(85, 'd') + "/x.dat";  // 91 characters
  const NameCase cases[] = {
      {"in.dat", "in.dat"},
      {"  in.dat", "in.dat"},
      {"in.dat   ", "in.dat"},
      {" a b ", "a b"},
      {"   ", ""},
      {"", ""},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + " ", std::string(79, 'x')},
      {" " + std::string(80, 'x'), std::string(80, 'x')},
      {long_name, long_name},
      {"  " + long_name + "  ", long_name},
  };
  for (const auto& c : cases) {
    char buffer[layout::kNameBuffer];
    EXPECT_EQ(layout::opened_name(c.arg, buffer), c.opened) << '"' << c.arg << '"';
  }
}

std::string json_of(const std::string& bytes) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  check::json_string(f, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(JsonString, KeepsUtf8AndEscapesOtherBytesRecoverably) {
  const NameCase cases[] = {
      {"model.dat", "\"model.dat\""},
      {"mod\xC3\xA8le.dat", "\"mod\xC3\xA8le.dat\""},          // è
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // € and a 4-byte one
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n\x7F", "\"tab\\u0009nl\\u000a\\u007f\""},
      {"mod\xE8le", "\"mod\\udce8le\""},                       // Latin-1 è
      {"\xFF\xFE", "\"\\udcff\\udcfe\""},
      {"\xC0\x80", "\"\\udcc0\\udc80\""},                      // overlong NUL
      {"\xE0\x9F\xBF", "\"\\udce0\\udc9f\\udcbf\""},           // overlong
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},           // a surrogate
      {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // beyond U+10FFFF
      {"\xE2\x82", "\"\\udce2\\udc82\""},                      // cut short
      {"\xC3", "\"\\udcc3\""},
      {"\xF0\x9F\x98", "\"\\udcf0\\udc9f\\udc98\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of(c.arg), c.opened) << c.arg;
}

// Records whose length markers are the same four bytes read either way.
TEST(FramingOrder, MarkersThatReadTheSameBothWaysAreBigEndian) {
  const std::uint32_t palindrome = 0x01000001u;  // 16777217 bytes either way
  const std::string record = be32(palindrome) + std::string(palindrome, 'p') + be32(palindrome);
  const std::string big_next = be_record("abcd");
  const std::string little_next = le32(4) + "abcd" + le32(4);
  struct Case {
    const char* name;
    std::string bytes;
    check::ByteOrder order;
  } cases[] = {
      {"one such record", record, check::ByteOrder::big},
      {"then a big-endian one", record + big_next, check::ByteOrder::big},
      {"then a little-endian one", record + little_next, check::ByteOrder::little},
      {"empty records only", be32(0) + be32(0) + be32(0) + be32(0), check::ByteOrder::big},
      {"nothing", "", check::ByteOrder::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check::framing_order(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size()),
              c.order)
        << c.name;
}

// A pipe is read for no more than its budget: an input that needs more
// cannot be told, one that fits can, and bytes after the last record are
// counted up to the margin.
TEST(PipeBudget, BoundsTheReadingAndTheCountAfterTheLastRecord) {
  const std::string& sample = oracle::sample_file();
  const std::int64_t n = static_cast<std::int64_t>(sample.size());
  const std::int64_t margin = check::kAfterLastMargin;
  struct Case {
    const char* name;
    std::int64_t after;  // bytes appended
    std::int64_t budget;
    bool known;
    std::int64_t counted;
    bool at_least;
  } cases[] = {
      {"complete, budget to the byte", 0, n, true, 0, false},
      {"complete, a byte short", 0, n - 1, false, 0, false},
      {"five bytes after", 5, n + 5, true, 5, false},
      {"margin less one after", margin - 1, n + margin, true, margin - 1, false},
      {"margin and more after", margin + 10, n + margin + 10, true, margin, true},
      {"more after than the budget", 100, n + 50, true, 50, false},
  };
  unsigned char* scratch = static_cast<unsigned char*>(std::malloc(layout::kLevelBytes));
  for (const auto& c : cases) {
    const std::string bytes = sample + std::string(static_cast<std::size_t>(c.after), 'z');
    check::Input in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false,
                    c.budget);
    check::WalkResult w;
    check::walk(in, check::Order::big, scratch, nullptr, w);
    EXPECT_EQ(w.kelvoran.known, c.known) << c.name;
    EXPECT_EQ(w.after_last, c.counted) << c.name;
    EXPECT_EQ(w.after_last_at_least, c.at_least) << c.name;
  }
  std::free(scratch);
}

// The check's JSON report of files in a fresh directory, as the command
// prints it.
std::string check_json(const std::string& in, const std::string* out = nullptr) {
  TempDir dir;
  write_file(dir.file("in.dat"), in);
  if (out != nullptr) write_file(dir.file("out.dat"), *out);
  const std::string in_path = dir.file("in.dat"), out_path = dir.file("out.dat");
  const ChildResult r = run_child([&] {
    check::Findings f;
    const char* failed = nullptr;
    check::Files files{in_path.c_str(), out != nullptr ? out_path.c_str() : nullptr};
    if (check::run(files, f, failed) == 0) check::print_json(f);
  });
  return r.out;
}

std::string member(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "(no " + key + ")";
  int depth = 0;
  for (std::size_t i = at; i < json.size(); ++i) {
    if (json[i] == '{' || json[i] == '[') ++depth;
    if (json[i] == '}' || json[i] == ']') --depth;
    if (depth < 0 || (depth == 0 && json[i] == ',')) return json.substr(at, i - at);
  }
  return json.substr(at);
}

TEST(CheckJson, HeaderTextNeedsAllItsBytes) {
  const struct {
    std::size_t bytes;
    const char* header;
  } cases[] = {
      {31, "\"header\":null"},
      {32, "\"header\":{\"text\":\"KELVORANSAMPLE  T42L28  20261209\",\"integers\":null}"},
      {33, "\"header\":{\"text\":\"KELVORANSAMPLE  T42L28  20261209\",\"integers\":null}"},
  };
  const std::string text = oracle::sample_records()[0].substr(4, 32) + "!";
  for (const auto& c : cases)
    EXPECT_EQ(member(check_json(be_record(text.substr(0, c.bytes))), "header"), c.header) << c.bytes;
}

// An output as far as a failing run leaves it is complete for that run and
// still does not verify; a cut or changed one says where.
TEST(CheckJson, PartialOutputs) {
  const auto& records = oracle::sample_records();
  std::string in;
  for (int r = 0; r < 40; ++r) in += records[r];  // fails reading record 41, uu level 5
  const std::string& whole = oracle::sample_output();
  const std::size_t rec = layout::kRecordBytes;
  const struct {
    const char* name;
    std::string out;
    const char* output;
  } cases[] = {
      {"what the run leaves", whole.substr(0, 30 * rec),
       "\"output\":{\"file\":\"\",\"record_bytes\":44376,\"error\":null,\"bytes\":1331280,"
       "\"whole_records\":30,\"first_missing\":null,\"first_difference\":null,\"verifies\":false}"},
      {"a record short", whole.substr(0, 29 * rec),
       "\"output\":{\"file\":\"\",\"record_bytes\":44376,\"error\":null,\"bytes\":1286904,"
       "\"whole_records\":29,\"first_missing\":30,\"first_difference\":null,\"verifies\":false}"},
      {"record 2 changed", whole.substr(0, rec) + std::string(29 * rec, '\0'),
       "\"output\":{\"file\":\"\",\"record_bytes\":44376,\"error\":null,\"bytes\":1331280,"
       "\"whole_records\":30,\"first_missing\":null,\"first_difference\":{\"record\":2,"
       "\"field\":\"q\",\"level\":1,\"value\":1},\"verifies\":false}"},
  };
  for (const auto& c : cases) {
    std::string json = check_json(in, &c.out);
    // The directory differs from run to run; the file name is blanked out.
    const auto at = json.find("\"output\":{\"file\":\"") + 18;
    json.erase(at, json.find('"', at) - at);
    EXPECT_EQ(member(json, "output"), c.output) << c.name;
    EXPECT_EQ(member(json, "verdict"), "\"verdict\":\"fails\"") << c.name;
  }
}

}  // namespace
