#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brelo::server {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text);

// The offset of the first control character other than tab, CR and LF (also DEL), or npos.
size_t findForbiddenControl(std::string_view text);

// `text` made safe for one line of the log: control characters (C0, DEL, C1), bytes that are not
// UTF-8 and backslashes are written as \xNN (\\ for the backslash), so a request can neither
// start a line of its own nor send escape sequences to a terminal.
std::string escapeForLog(std::string_view text);

} // namespace brelo::server
