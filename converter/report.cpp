/*
 * Prints kelvoran's report records on unit 6 through the fio list-directed write calls. Each print
 * announces its statement line from the layout, opens a list-directed write, passes its items in
 * order and ends the write. print_field_extremes walks a field's levels and hands each one to
 * print_extremes, which writes the label, the texts from report.h, the level's maximum and
 * minimum, and the level number. The static asserts tie the HeaderValues arrays to the layout's
 * item list, so the printed counts match those the record is read with.
 */
#include "report.h"

#include "fio.h"
#include "kelvoran_layout.h"

namespace {

// Passed with its length less the terminating null, so only the 8 characters of the name go out.
constexpr char kSource[] = "kelvoran";
// List-directed unit 6, which report.h names as standard output.
constexpr std::int32_t kStdout = 6;
constexpr std::int32_t kNoRecord = 0;

// The item list the header values are read and printed with.
static_assert(sizeof(HeaderValues::integers) ==
              layout::kHeaderValueItems[1].size * layout::kHeaderValueItems[1].count);
// The tables hold 8-byte doubles, so byte size over 8 is the element count, checked against items
// 2 to 5 of kHeaderValueItems.
static_assert(sizeof(HeaderValues::table_29) / 8 == layout::kHeaderValueItems[2].count);
static_assert(sizeof(HeaderValues::table_28) / 8 == layout::kHeaderValueItems[3].count);
static_assert(sizeof(HeaderValues::table_144) / 8 == layout::kHeaderValueItems[4].count);
static_assert(sizeof(HeaderValues::table_306) / 8 == layout::kHeaderValueItems[5].count);

}  // namespace

void kelvoran_statement(std::int32_t line) {
  fio_src_info(line, kSource, sizeof kSource - 1);
}

void print_header_text(const char (&text)[4][8]) {
  kelvoran_statement(layout::kPrintHeaderTextLine);
  fio_ldw_init(kStdout, kNoRecord, FIO_IOSTAT_NONE);
  fio_ldw(text, TY_CHAR, 4, 8, 8);
  fio_ldw_end();
}

void print_header_values(const HeaderValues& h) {
  kelvoran_statement(layout::kPrintHeaderValuesLine);
  fio_ldw_init(kStdout, kNoRecord, FIO_IOSTAT_NONE);
  // Items follow the order of kHeaderValueItems: the one value, four integers, then the tables of
  // 29, 28, 144 and 306 doubles.
  fio_sc_d_ldw(h.value);
  fio_ldw(h.integers, TY_INT, 4, 4, 0);
  fio_ldw(h.table_29, TY_DBLE, 29, 8, 0);
  fio_ldw(h.table_28, TY_DBLE, 28, 8, 0);
  fio_ldw(h.table_144, TY_DBLE, 144, 8, 0);
  fio_ldw(h.table_306, TY_DBLE, 306, 8, 0);
  fio_ldw_end();
}

void print_extremes(const char* label, std::int32_t label_len, std::int32_t k,
                    Extremes e) {
  kelvoran_statement(layout::kPrintExtremesLine);
  fio_ldw_init(kStdout, kNoRecord, FIO_IOSTAT_NONE);
  // The label goes with its given length, so it need not end in a null.
  fio_ldw(label, TY_CHAR, 1, 0, label_len);
  fio_ldw(kHasMaxText, TY_CHAR, 1, 0, sizeof kHasMaxText - 1);
  fio_sc_d_ldw(e.max);
  fio_ldw(kMinText, TY_CHAR, 1, 0, sizeof kMinText - 1);
  fio_sc_d_ldw(e.min);
  fio_ldw(kAtKText, TY_CHAR, 1, 0, sizeof kAtKText - 1);
  fio_sc_ldw(k, TY_INT);
  fio_ldw_end();
}

void print_field_extremes(const Extremes* extremes, std::int32_t levels,
                          const char* label, std::int32_t label_len) {
  // Levels count from 1 in the report and the array from 0, so level k is extremes[k - 1]; levels
  // of 0 or less prints nothing.
  for (std::int32_t k = 1; k <= levels; ++k)
    print_extremes(label, label_len, k, extremes[k - 1]);
}
