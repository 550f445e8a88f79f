// Numbers and letters on the command line, read the way the DOS C library
// read them: atol with 32-bit wrap-around, and upper case for a to z only.
#ifndef SRVTALLY_COMMON_NUMBER_TEXT_H_
#define SRVTALLY_COMMON_NUMBER_TEXT_H_

#include <cstdint>

// Skips leading white space, takes one optional sign, then decimal digits up
// to the first other character. Returns the value modulo 2^32 as a signed
// 32-bit number; a text without digits gives 0.
std::int32_t AsciiToLong(const char* text);

// Returns c in upper case if it is a letter a to z, else c unchanged.
inline char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

#endif  // SRVTALLY_COMMON_NUMBER_TEXT_H_
