// The host SDK's private-profile (initialisation file) functions in
// MaxSDK::Util, with the Win32 semantics:
// - reading: a missing file, section or key gives the default (null counts
//   as ""); sections and keys compare case-insensitively; the value is
//   trimmed of blanks and of one pair of enclosing quotes; a text longer than
//   the buffer is cut to size - 1 units and the result is size - 1. With a
//   null section (or key) the buffer receives every section (or key) name,
//   each terminated, then one more terminator; cut lists return size - 2.
// - integers: the leading decimal (or "0x" hexadecimal) number of the value,
//   0 when it has none, the default when the key is missing.
// - writing: creates the file and the section as needed; a new key goes at
//   the end of its section, an existing one is replaced in place; a null
//   value deletes the key, a null key the section.
// Files are UTF-8 text with CR LF line ends (a UTF-16LE file with its byte
// order mark is read too).
#pragma once

#include "strclass.h"

namespace MaxSDK::Util {

MAXSDK_API DWORD GetPrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* defaultText,
                                          MCHAR* buffer, DWORD size, const MCHAR* file);
MAXSDK_API UINT GetPrivateProfileIntW(const MCHAR* section, const MCHAR* key, int defaultValue, const MCHAR* file);
MAXSDK_API BOOL WritePrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* value,
                                           const MCHAR* file);

} // namespace MaxSDK::Util
