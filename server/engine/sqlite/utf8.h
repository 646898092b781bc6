#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brelo::server {

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
void decodeUtf8(std::string_view text, std::vector<char32_t>* out);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Code points [from, from + count) of `chars` as UTF-8.
std::string encodeUtf8(const std::vector<char32_t>& chars, size_t from = 0,
                       size_t count = std::string::npos);

} // namespace brelo::server
