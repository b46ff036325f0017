// The host's asset tracking's view of a graph texture map's package path
// (parameter 2 of its "params" block): read and retargeted as a bitmap
// asset.
#pragma once

#include <AssetManagement/IAssetAccessor.h>

class MtlBase;

namespace Zel::Max::Attributes {

class CachePathAccessor : public MaxSDK::AssetManagement::IAssetAccessor {
public:
    explicit CachePathAccessor(MtlBase* node) : node_(node) {}

    // The asset of the path stored in the parameter (time 0).
    MaxSDK::AssetManagement::AssetUser GetAsset() const override;
    // Writes the asset's file into the parameter; true.
    bool SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) override;
    MaxSDK::AssetManagement::AssetType GetAssetType() const override { return MaxSDK::AssetManagement::kBitmapAsset; }
    bool IsInputAsset() const override { return true; }
    bool IsAssetPathWritable() const override { return true; }
    const MCHAR* GetAssetDesc() const override;
    const MCHAR* GetAssetClientDesc() const override;

private:
    MtlBase* node_;
};

} // namespace Zel::Max::Attributes
