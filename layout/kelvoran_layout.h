// The one statement of the files kelvoran reads and writes: the input's
// records and what each holds, the statement line that reads it and the
// item lists it is read with, the output record each converted level goes
// to, the report's length, and the name kelvoran opens for an argument.
// The converter asserts its statements against this; the check, the sample
// generator, the batch command, the benchmarks and the tests read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace layout {

inline constexpr int kPoints = 11094;       // values per field level
inline constexpr int kLevels = 28;          // levels of a field with levels
inline constexpr int kInputRecords = 121;   // header text, header values, 119 levels
inline constexpr int kFieldLevels = kInputRecords - 2;
inline constexpr int kOutputRecords = 114;  // gz, q and four fields of 28 levels
inline constexpr int kTrailingFields = 5;   // read and not converted

inline constexpr std::int64_t kLevelBytes = 8LL * kPoints;   // an input level
inline constexpr std::int64_t kRecordBytes = 4LL * kPoints;  // an output record
inline constexpr std::int64_t kMarkerBytes = 4;  // each length marker

// The header records: 32 characters of text, then one 8-byte value, four
// 4-byte integers and four tables of 8-byte values.
inline constexpr std::int64_t kHeaderTextBytes = 32;
struct Item {
  int size;   // bytes of one element
  int count;  // elements
};
inline constexpr Item kHeaderTextItems[] = {{8, 4}};
inline constexpr Item kHeaderValueItems[] = {{8, 1}, {4, 4}, {8, 29}, {8, 28}, {8, 144}, {8, 306}};

constexpr std::int64_t items_bytes(const Item* items, int n) {
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) total += std::int64_t{items[i].size} * items[i].count;
  return total;
}
inline constexpr std::int64_t kHeaderValueBytes = items_bytes(kHeaderValueItems, 6);
static_assert(items_bytes(kHeaderTextItems, 1) == kHeaderTextBytes);

inline constexpr std::int64_t kCompleteInputBytes =
    2 * kMarkerBytes + kHeaderTextBytes + 2 * kMarkerBytes + kHeaderValueBytes +
    kFieldLevels * (2 * kMarkerBytes + kLevelBytes);
inline constexpr std::int64_t kCompleteOutputBytes = kOutputRecords * kRecordBytes;
// The sizes users know the files by.
static_assert(kRecordBytes == 44376 && kLevelBytes == 88752);
static_assert(kCompleteInputBytes == 10566568 && kCompleteOutputBytes == 5058864);

// Lines kelvoran prints on standard output for a complete input.
inline constexpr int kReportLines = 399;

// The converted fields, in the order of their output records.
enum Field { gz, q, te, uu, vv, rq, kFields };
inline constexpr const char* kFieldNames[kFields] = {"gz", "q", "te", "uu", "vv", "rq"};
inline constexpr int kFieldLevelCount[kFields] = {1, 1, kLevels, kLevels, kLevels, kLevels};

// Payload bytes the converter reads from input record r (from 1).
constexpr std::int64_t payload_read(int r) {
  return r == 1 ? kHeaderTextBytes : r == 2 ? kHeaderValueBytes : kLevelBytes;
}

// Ends of the item lists the converter reads record r with, in payload
// bytes from the start of the record: each list is checked against the
// record's length before any of it is read.
struct ItemEnds {
  int count;
  std::int64_t end[6];
};
constexpr ItemEnds item_ends(int r) {
  if (r == 1) return {1, {kHeaderTextBytes}};
  if (r == 2) {
    ItemEnds e{6, {}};
    std::int64_t at = 0;
    for (int i = 0; i < 6; ++i)
      e.end[i] = at += std::int64_t{kHeaderValueItems[i].size} * kHeaderValueItems[i].count;
    return e;
  }
  return {1, {kLevelBytes}};
}

// Statement lines of the program: opening the files, printing the header
// and the extremes, closing the input. The reads are read_statement below.
inline constexpr int kOpenInputLine = 70;
inline constexpr int kOpenOutputLine = 71;
inline constexpr int kPrintHeaderTextLine = 74;
inline constexpr int kPrintHeaderValuesLine = 78;
inline constexpr int kPrintExtremesLine = 154;
inline constexpr int kCloseInputLine = 137;

// Line number of the statement that reads input record r.
constexpr int read_statement(int r) {
  if (r == 1) return 73;
  if (r == 2) return 76;
  if (r == 3) return 82;
  if (r == 4) return 89;
  if (r <= 32) return 97;
  if (r <= 88) return r % 2 == 1 ? 106 : 107;
  if (r <= 116) return 123;
  return 131 + (r - 117);
}

// Line number of the statement that writes output record w.
constexpr int write_statement(int w) {
  if (w == 1) return 87;
  if (w == 2) return 94;
  if (w <= 30) return 101;
  if (w <= 58) return 114;
  if (w <= 86) return 117;
  return 127;
}

// Output records that are whole in the file when the read of input record
// r fails: uu and vv are written only after all their levels are read.
constexpr int outputs_before_read(int r) {
  if (r <= 3) return 0;
  if (r == 4) return 1;
  if (r <= 32) return 2 + (r - 5);
  if (r <= 88) return 30;
  if (r <= 116) return 86 + (r - 89);
  return kOutputRecords;
}

// Field and level held by input record r (from 3), or field -1 for the
// five trailing fields, which are read and not converted.
struct Level {
  int field;  // a Field, or -1
  int level;  // from 1; trailing field number for field -1
};
constexpr Level input_level(int r) {
  if (r == 3) return {gz, 1};
  if (r == 4) return {q, 1};
  if (r <= 32) return {te, r - 4};
  if (r <= 88) return r % 2 == 1 ? Level{uu, (r - 31) / 2} : Level{vv, (r - 32) / 2};
  if (r <= 116) return {rq, r - 88};
  return {-1, r - 116};
}

// Field and level written to output record w (from 1).
constexpr Level output_level(int w) {
  if (w == 1) return {gz, 1};
  if (w == 2) return {q, 1};
  if (w <= 30) return {te, w - 2};
  if (w <= 58) return {uu, w - 30};
  if (w <= 86) return {vv, w - 58};
  return {rq, w - 86};
}

// The output record that receives a converted field level.
constexpr int output_record(Level l) {
  switch (l.field) {
    case gz: return 1;
    case q: return 2;
    case te: return 2 + l.level;
    case uu: return 30 + l.level;
    case vv: return 58 + l.level;
    default: return 86 + l.level;
  }
}

// The input record after whose read a field's extremes are printed: the
// last level of the field, or, for uu, the last level of vv, since both
// are printed after the two are read and written.
constexpr int report_after_record(int field) {
  switch (field) {
    case gz: return 3;
    case q: return 4;
    case te: return 32;
    case uu:
    case vv: return 88;
    default: return 116;
  }
}

// ---- the name kelvoran opens for a command-line argument ----

// The argument buffer of each file name.
inline constexpr std::size_t kNameBuffer = 80;

// The FILE= text kelvoran opens argument `arg` with, `buffer` holding the
// argument's first 80 characters padded with blanks: the buffer, or the
// whole argument when it is longer, so that no name is ever cut.
constexpr std::string_view file_text(std::string_view arg, const char (&buffer)[kNameBuffer]) {
  if (arg.size() > kNameBuffer) return arg;
  return {buffer, kNameBuffer};
}

// The name opened for a FILE= text: without the blanks around it.
constexpr std::string_view trimmed_name(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  text = text.substr(0, last + 1);
  return text.substr(text.find_first_not_of(' '));
}

// The name kelvoran opens for argument `arg`: `buffer` is filled as the
// program fills its argument buffer, and the name may lie in it or in arg.
// Empty when the argument is blank, which kelvoran refuses as a name.
constexpr std::string_view opened_name(std::string_view arg, char (&buffer)[kNameBuffer]) {
  std::size_t i = 0;
  for (; i < kNameBuffer && i < arg.size(); ++i) buffer[i] = arg[i];
  for (; i < kNameBuffer; ++i) buffer[i] = ' ';
  return trimmed_name(file_text(arg, buffer));
}

// The longest name the program opens; a longer one is refused as invalid.
inline constexpr std::size_t kLongestName = 4095;

}  // namespace layout
