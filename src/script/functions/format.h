// The formats of sprintf(, printf(, fprintf( and sscanf(. A script's format may come from someone
// else's text, so it is never handed to the C library: the conversions are carried out here over the
// values the call was given, and nothing else is read.
//
// Pure functions, callable from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vanta::script {

// One value for a format: an integer, a text, or nothing (an argument that was not given).
struct FormatArg {
  enum Kind : uint8_t { kNone, kNumber, kText };
  Kind kind = kNone;
  int32_t number = 0;
  std::string_view text;
};

// Field widths and precisions above this are taken as this.
inline constexpr int kMaxFormatField = 1000;

// Appends `format` to out with its conversions filled from `args` in order, and stops once out holds
// `limit` bytes. A conversion is "%", then flags (- + space # 0), a width, a precision (".digits"),
// length letters that are read and ignored (h l L q j z t, I32, I64), and one of:
//   d i       an integer, signed          c    an integer, as the byte of its low 8 bits
//   u o x X   an integer, unsigned        s    a text
//   f F e E g G   a number: an integer, or a text that starts with a decimal number
//   %%        one "%"
// Each conversion takes the next value; one whose value is missing or of the wrong kind prints
// nothing. "%n", "%p", "*" widths and every other conversion are copied as they stand, taking no value.
void FormatValues(std::string& out, std::string_view format, std::span<const FormatArg> args, std::size_t limit);

// Appends a number with `places` digits after the point, as "%.<places>f" writes it ("3.000000",
// "-inf", "nan").
void AppendFixed(std::string& out, double value, int places = 6);

// Reads `input` as `format` describes it and gives the value of the first integer conversion that is
// stored (d i u x X o; "%*d" skips one); 0 when the input ends or stops matching before one. Blanks in
// the format match any run of white space; other bytes match themselves; "%s", "%c", "%[set]" and the
// number conversions skip what they read; "%n", "%p" and unknown conversions are plain text. Numbers
// wrap modulo 2^32.
int32_t ScanInteger(std::string_view input, std::string_view format);

}  // namespace vanta::script
