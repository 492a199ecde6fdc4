#pragma once
// Texts for PowerShell command lines that the program builds itself.
#include <string>
#include <string_view>

namespace common {

// The text as one PowerShell single-quoted literal, quotes included. Inside
// such a literal PowerShell ends the text at any of its four single quotes
// (' and the typographic U+2018 to U+201B), so each of them is doubled;
// nothing else has a meaning there. Invalid UTF-8 is replaced first.
std::string powershell_quoted(std::string_view text);

} // namespace common
