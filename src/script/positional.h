// Positional parameters: the one pass over a whole script before it runs that puts the words of the
// run's argument string where the script says $0 ... $99, $N*, $? and $hXX.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::script {

// Replaces, at every "$":
//   $D (one digit, no digit or "*" after it)  word D of the arguments (words: separated by single spaces)
//   $D1D2                                     word D1*10+D2
//   $D*                                       the arguments from word D on, trailing spaces, CR, LF removed
//   $?                                        the number of words after word 0 up to the first empty one
//   $hXX (two hexadecimal digits)             that byte
// Anything else keeps its "$". A missing word gives nothing; a word that $0 ... $09 takes loses a
// leading ":". The values go in as they stand. The result stops growing at `limit` bytes.
std::string SubstitutePositional(std::string_view script, std::string_view arguments, std::size_t limit);

}  // namespace vanta::script
