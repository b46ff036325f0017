// Test helper: a POSIX path in the host's form (backslashes), as the host
// driver is given plug-in paths.
#pragma once

#include <string>

inline std::u16string hostForm(const std::string& posix)
{
    std::u16string out;
    for (char c : posix) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}
