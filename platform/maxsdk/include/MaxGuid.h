// A GUID the host names menus and menu items by, made from its text form
// ("b4779ebb-a6f0-4815-9777-57c01c0b584c", braces allowed, either case).
// Text that is not a GUID gives the nil GUID (16 zero bytes).
#pragma once

#include "maxtypes.h"

#include <string>

namespace MaxSDK {

class MAXSDK_API MaxGuid {
public:
    MaxGuid() : guid_ {} {}
    explicit MaxGuid(const GUID& guid) : guid_(guid) {}
    explicit MaxGuid(const char* text);
    explicit MaxGuid(const MCHAR* text);
    bool IsNull() const;
    const GUID& Guid() const { return guid_; }
    // Lower-case text without braces.
    std::string ToString() const;
    bool operator==(const MaxGuid& other) const { return guid_ == other.guid_; }
    bool operator!=(const MaxGuid& other) const { return !(*this == other); }

private:
    GUID guid_;
};

} // namespace MaxSDK
