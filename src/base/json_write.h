#pragma once
// Pieces for writing JSON by hand where the exact bytes matter (files the
// program owns). Escaping follows the common web-safe form: quotes, back
// slashes and control characters escaped, "<", ">" and "&" as \u003c, \u003e,
// \u0026, U+2028 and U+2029 escaped, invalid UTF-8 as \ufffd.

#include <string>
#include <string_view>

namespace nimbet {

void appendJsonString(std::string& out, std::string_view text);
// Shortest form that reads back to the same value: 1.0 is 1, 0.85 is 0.85;
// exponent form only below 1e-6 or from 1e21 on. Non-finite values give null.
void appendJsonNumber(std::string& out, double value);

}  // namespace nimbet
