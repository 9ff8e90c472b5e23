// Stream addresses as people type and paste them: blanks and non-ASCII characters (UTF-8 bytes)
// are percent-encoded so that the address can be sent, instead of being refused.
#pragma once

#include <string>
#include <string_view>

namespace sa {

// Percent-encodes blanks, control characters, DEL and every byte above 0x7F; leading and
// trailing blanks are dropped first. Everything else, including existing "%XX", stays.
std::string encodeUnsafeUrlBytes(std::string_view url);

// True for an http:// or https:// address with something after the scheme.
bool isHttpUrl(std::string_view url);

}  // namespace sa
