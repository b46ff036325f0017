// An object's view of one of its asset slots, handed to the host's asset
// enumeration so the host can read and retarget the asset.
#pragma once

#include "AssetUser.h"

namespace MaxSDK::AssetManagement {

class MAXSDK_API IAssetAccessor {
public:
    virtual ~IAssetAccessor() = default;
    virtual AssetUser GetAsset() const = 0;
    virtual bool SetAsset(const AssetUser& asset) = 0;
    virtual AssetType GetAssetType() const = 0;
    virtual bool IsInputAsset() const { return true; }
    virtual bool IsAssetPathWritable() const { return true; }
    virtual const MCHAR* GetAssetDesc() const { return nullptr; }
    virtual const MCHAR* GetAssetClientDesc() const { return nullptr; }
};

// An asset enumeration that also takes accessors (MtlBase::EnumAuxFiles
// with FILE_ENUM_ACCESSOR_INTERFACE), through which it can retarget assets.
class MAXSDK_API IEnumAuxAssetsCallback : public AssetEnumCallback {
public:
    virtual void DeclareAsset(IAssetAccessor& accessor) = 0;
};

} // namespace MaxSDK::AssetManagement
