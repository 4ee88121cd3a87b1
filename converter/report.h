// What kelvoran prints on standard output (unit 6): the header and the
// extremes of every level, as list-directed records. The program prints
// through these, and kelvoran-check runs the same statements to learn the
// exact text a report must hold.
#pragma once

#include <cstdint>

#include "level.h"

// The header values record, in the order it is read and printed.
struct HeaderValues {
  double value;
  std::int32_t integers[4];
  double table_29[29];
  double table_28[28];
  double table_144[144];
  double table_306[306];
};

// The texts around the values in a report record of a level's extremes.
inline constexpr char kHasMaxText[] = " has max=";
inline constexpr char kMinText[] = " min=";
inline constexpr char kAtKText[] = " at k=";

// Announces the statement at `line` of kelvoran for the layer's reports.
void kelvoran_statement(std::int32_t line);

// The header text: four items of 8 characters.
void print_header_text(const char (&text)[4][8]);
void print_header_values(const HeaderValues& h);

// The report records of a field whose levels 1 to `levels` were taken.
void print_field_extremes(const Extremes* extremes, std::int32_t levels,
                          const char* label, std::int32_t label_len);
// The report records of level k of a field.
void print_extremes(const char* label, std::int32_t label_len, std::int32_t k,
                    Extremes e);
