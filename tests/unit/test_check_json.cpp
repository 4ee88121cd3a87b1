// The check's whole JSON document for each verdict, with and without the
// input, compared with the expected document: a key renamed or moved, or a
// fact that the JSON decides apart from the plain report, shows here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"
#include "run.h"

namespace {

// The sample's input member; `file`, the name it was checked by.
std::string sample_input(const std::string& file, const std::string& records = "121",
                         const std::string& problems = "",
                         const std::string& end_of_file = "null") {
  // The six field members are joined by commas, one before every entry but the first, and each
  // carries zero counts of nan, infinite and beyond-range values.
  std::string fields;
  for (const char* f : {"gz", "q", "te", "uu", "vv", "rq"})
    fields += std::string(fields.empty() ? "" : ",") + "\"" + f +
              "\":{\"nan\":0,\"infinite\":0,\"beyond_range\":0}";
  // The member comes back without the enclosing braces and with no leading comma, so each case
  // starts the document with "{" before it; after_record_121 is fixed at 0, and the defaults give
  // 121 records, no problems and a null end_of_file.
  return "\"input\":{\"file\":\"" + file + "\",\"opened\":\"" + file +
         "\",\"exists\":true,\"byte_order\":\"big\",\"records\":" + records +
         ",\"values_per_level\":11094,\"header\":{\"text\":\"KELVORANSAMPLE  T42L28  20261209\","
         "\"integers\":[2026,12,9,0]},\"problems\":[" + problems + "],\"end_of_file\":" +
         end_of_file + ",\"after_record_121\":0,\"fields\":{" + fields + "}}";
}

// This follows the input member directly, so it starts with a comma: kelvoran exits with status 0,
// has no error or line, and writes 114 output records.
const std::string kConverts =
    ",\"kelvoran\":{\"status\":0,\"error\":null,\"line\":null,\"output_records\":114},"
    "\"cannot_tell\":null";

// The byte count is 114 whole records of 44376 bytes (114 × 44376 = 5058864). `disagreement` is
// spliced in right after first_difference; the runs without the input pass their
// first_disagreement member through it.
std::string output(const std::string& file, const std::string& first_difference,
                   const char* verifies, const std::string& disagreement = "") {
  return ",\"output\":{\"file\":\"" + file + "\",\"record_bytes\":44376,\"error\":null,"
         "\"bytes\":5058864,\"whole_records\":114,\"first_missing\":null,\"first_difference\":" +
         first_difference + disagreement + ",\"verifies\":" + verifies + "}";
}

// `verifies` is derived from the line: "null" gives true, and any line number gives false.
std::string report(const std::string& file, const char* first_difference_line) {
  return ",\"report\":{\"file\":\"" + file + "\",\"error\":null,\"verifies\":" +
         (std::string(first_difference_line) == "null" ? "true" : "false") +
         ",\"first_difference_line\":" + first_difference_line + "}";
}

// This closes the document's brace and ends it with a newline, so it must be the last piece
// joined.
std::string verdict(const char* v, int status) {
  return ",\"verdict\":\"" + std::string(v) + "\",\"status\":" + std::to_string(status) + "}\n";
}

struct DocumentCase {
  const char* name;
  std::vector<const char*> args;  // as given to kelvoran-check after --json
  std::string document;
};

// The sample, its real output and report, and changed copies of them.
void write_files(const TempDir& dir) {
  const std::string& in = oracle::sample_file();
  write_file(dir.file("in.dat"), in);
  // kelvoran runs inside the test directory with relative names, so out.dat lands there and its
  // standard output is the report that follows.
  const ChildResult run = run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
  ASSERT_EQ(run.exit_code, 0);
  write_file(dir.file("report.txt"), run.out);
  std::string last = read_file(dir.file("out.dat"));
  // Flipping the top bit of the very last byte leaves every value but the final one intact; the
  // output_differs case expects record 114, field rq, level 28.
  last.back() ^= '\x80';
  write_file(dir.file("last.dat"), last);
  std::string level = run.out;
  level[level.size() - 2] = '9';  // the last level number
  write_file(dir.file("level.txt"), level);
  std::string mismatch = in;
  // The first two records take 4128 bytes (40 + 4088), and the gz record's 4-byte leading marker
  // and 88752 data bytes put its trailing marker at 4128 + 88756; the record is numbered 3 in the
  // expected problem.
  mismatch.replace(4128 + 88756, 4, be32(5));  // gz's trailing length marker
  write_file(dir.file("mismatch.dat"), mismatch);
  // 4128 + 2 × 88760 + 100 = 181748 bytes: records 3 and 4 are whole, and record 5 keeps its
  // marker and 96 data bytes, as the fails case expects.
  write_file(dir.file("cut.dat"), in.substr(0, 4128 + 2 * 88760 + 100));
  std::string other = run.out;  // te level 5's largest value, printed larger
  other.replace(oracle::end_of_lines(other, 183) + 15, 3, "280");
  write_file(dir.file("other.txt"), other);
}

TEST(CheckJson, WholeDocumentOfEachVerdict) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_files(dir);
  const std::string input = sample_input("in.dat");
  const DocumentCase cases[] = {
      {"ok", {"in.dat", "out.dat", "report.txt"},
       "{" + input + kConverts + output("out.dat", "null", "true") + report("report.txt", "null") +
           verdict("ok", 0)},
      {"mismatch", {"mismatch.dat"},
       "{" + sample_input("mismatch.dat", "121",
                          "{\"record\":3,\"holds\":\"gz\",\"problem\":\"trailing length marker "
                          "says 5 bytes, the leading one 88752; kelvoran does not compare them\"}") +
           kConverts + verdict("mismatch", 2)},
      {"fails", {"cut.dat"},
       "{" + sample_input("cut.dat", "5", "",
                          "{\"byte\":181748,\"record\":5,\"where\":\"inside record 5 (te level 1), "
                          "after 96 of the 88752 bytes kelvoran reads\"}") +
           ",\"kelvoran\":{\"status\":1,\"error\":217,\"line\":97,\"output_records\":2},"
           "\"cannot_tell\":null" + verdict("fails", 1)},
      {"output_differs", {"in.dat", "last.dat"},
       "{" + input + kConverts +
           output("last.dat", "{\"record\":114,\"field\":\"rq\",\"level\":28,\"value\":11094}",
                  "false") + verdict("output_differs", 1)},
      {"report_differs", {"in.dat", "out.dat", "level.txt"},
       "{" + input + kConverts + output("out.dat", "null", "true") + report("level.txt", "399") +
           verdict("report_differs", 1)},
      {"ok without the input", {"--no-input", "out.dat", "report.txt"},
       "{\"input\":null,\"kelvoran\":null" +
           output("out.dat", "null", "true", ",\"first_disagreement\":null") +
           report("report.txt", "null") + verdict("ok", 0)},
      {"output_differs without the input", {"--no-input", "out.dat", "other.txt"},
       "{\"input\":null,\"kelvoran\":null" +
           output("out.dat", "null", "false",
                  ",\"first_disagreement\":{\"record\":7,\"field\":\"te\",\"level\":5,"
                  "\"extreme\":\"max\",\"found\":\"279.430634\",\"printed\":\"   "
                  "280.4306435680401     \",\"allowed\":[\"280.430634\",\"280.430634\"]}") +
           report("other.txt", "null") + verdict("output_differs", 1)},
      {"report_differs without the input", {"--no-input", "out.dat", "level.txt"},
       "{\"input\":null,\"kelvoran\":null" +
           output("out.dat", "null", "false", ",\"first_disagreement\":null") +
           report("level.txt", "399") + verdict("report_differs", 1)},
  };
  for (const DocumentCase& c : cases) {
    std::vector<std::string> argv = {check_binary(), "--json"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Running in the test directory makes the cases' relative names resolve to the files written
    // above.
    const ChildResult r = run_program(argv, {.dir = dir.path()});
    EXPECT_EQ(r.out, c.document) << c.name;
    // The plain report names the same verdict.
    argv.erase(argv.begin() + 1);
    // 12 is the length of `,"verdict":"`, and rfind takes the last such key, so the text starts at
    // the verdict's name and runs to its closing quote.
    const std::string line = c.document.substr(c.document.rfind(",\"verdict\":\"") + 12);
    EXPECT_NE(run_program(argv, {.dir = dir.path()}).out.find("verdict: " + line.substr(0, line.find('"'))),
              std::string::npos) << c.name;
  }
}

// A FIFO without a writer, as the check finds it: it cannot tell.
TEST(CheckJson, WholeDocumentOfAnUnknownOutcome) {
  // The findings are built and printed in a child so that its standard output is captured whole.
  const ChildResult r = run_child([] {
    static check::Findings f;
    f.infile = f.opened = "fifo";
    f.unknown = check::Unknown::fifo_without_writer;
    f.kelvoran.known = false;
    // decide comes before print_json here; the expected document carries verdict "unknown" and
    // status 1.
    check::decide(f);
    check::print_json(f);
  });
  // With nothing read, the byte order is unknown and records, header and fields are null, while
  // problems stays an empty list and after_record_121 is 0.
  EXPECT_EQ(r.out,
            "{\"input\":{\"file\":\"fifo\",\"opened\":\"fifo\",\"exists\":true,\"byte_order\":"
            "\"unknown\",\"records\":null,\"values_per_level\":null,\"header\":null,\"problems\":[],"
            "\"end_of_file\":null,\"after_record_121\":0,\"fields\":null},\"kelvoran\":{\"status\":"
            "null,\"error\":null,\"line\":null,\"output_records\":null},\"cannot_tell\":"
            "\"fifo_without_writer\",\"verdict\":\"unknown\",\"status\":1}\n");
}

}  // namespace
