// Every key of the check's JSON object, in one table: the JSON report
// writes keys only through it.
#pragma once

namespace check {

// Each enumerator is also an index into kKeyNames, and key_name relies on that. Key::count stays
// last and names no key: its value is the number of real keys. A new key goes before count here
// and at the same position in the table.
enum class Key {
  input, file, opened, exists, byte_order, records, values_per_level, header, text, integers,
  problems, record, holds, problem, end_of_file, byte, where, after_record_121, fields, nan,
  infinite, beyond_range, kelvoran, status, error, line, output_records, cannot_tell, output,
  record_bytes, bytes, whole_records, first_missing, first_difference, field, level, value,
  first_disagreement, extreme, found, printed, allowed, verifies, report, first_difference_line,
  verdict, count
};

struct KeyName {
  Key key;
  const char* name;
};

// Entries must follow the order of Key, because key_name reads the entry at the key's numeric
// value instead of searching. keys_in_order checks this when the code is compiled.
inline constexpr KeyName kKeyNames[] = {
    {Key::input, "input"}, {Key::file, "file"}, {Key::opened, "opened"}, {Key::exists, "exists"},
    {Key::byte_order, "byte_order"}, {Key::records, "records"}, {Key::values_per_level,
    "values_per_level"}, {Key::header, "header"}, {Key::text, "text"}, {Key::integers,
    "integers"}, {Key::problems, "problems"}, {Key::record, "record"}, {Key::holds, "holds"},
    {Key::problem, "problem"}, {Key::end_of_file, "end_of_file"}, {Key::byte, "byte"},
    {Key::where, "where"}, {Key::after_record_121, "after_record_121"}, {Key::fields, "fields"},
    {Key::nan, "nan"}, {Key::infinite, "infinite"}, {Key::beyond_range, "beyond_range"},
    {Key::kelvoran, "kelvoran"}, {Key::status, "status"}, {Key::error, "error"}, {Key::line,
    "line"}, {Key::output_records, "output_records"}, {Key::cannot_tell, "cannot_tell"},
    {Key::output, "output"}, {Key::record_bytes, "record_bytes"}, {Key::bytes, "bytes"},
    {Key::whole_records, "whole_records"}, {Key::first_missing, "first_missing"},
    {Key::first_difference, "first_difference"}, {Key::field, "field"}, {Key::level, "level"},
    {Key::value, "value"}, {Key::first_disagreement, "first_disagreement"}, {Key::extreme,
    "extreme"}, {Key::found, "found"}, {Key::printed, "printed"}, {Key::allowed, "allowed"},
    {Key::verifies, "verifies"}, {Key::report, "report"}, {Key::first_difference_line,
    "first_difference_line"}, {Key::verdict, "verdict"}};

// Compares each entry's key with its position and stops at the first one out of place. For
// example, a table that skipped file would give opened (2) at position 1 and fail. The final test
// also rejects a table that is short of or longer than Key::count.
constexpr bool keys_in_order() {
  int i = 0;
  for (const KeyName& k : kKeyNames)
    if (static_cast<int>(k.key) != i++) return false;
  return i == static_cast<int>(Key::count);
}
static_assert(keys_in_order(), "one name for every key, in the order of Key");

// Constant-time lookup that depends on the static_assert above. k must be a real key, not
// Key::count, because the table has no entry at that index.
inline const char* key_name(Key k) { return kKeyNames[static_cast<int>(k)].name; }

}  // namespace check
