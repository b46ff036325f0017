// Assets of the host's asset manager: an asset user names one file of a
// given asset type; the same file and type always give the same asset id.
#pragma once

#include "../strclass.h"

namespace MaxSDK::AssetManagement {

enum AssetType { kOtherAsset = 0, kBitmapAsset = 1, kXRefAsset = 2, kPhotometricAsset = 3, kAnimationAsset = 4 };

using AssetId = int;
constexpr AssetId kInvalidId = 0;

class MAXSDK_API AssetUser {
public:
    AssetUser() = default;
    AssetUser(AssetId id, const MSTR& fileName, AssetType type) : id_(id), fileName_(fileName), type_(type) {}
    AssetId GetId() const { return id_; }
    const MSTR& GetFileName() const { return fileName_; }
    // The file name made absolute against the current folder.
    MSTR GetFullFilePath() const;
    AssetType GetType() const { return type_; }
    bool operator==(const AssetUser& other) const { return id_ == other.id_; }

private:
    AssetId id_ = kInvalidId;
    MSTR fileName_;
    AssetType type_ = kOtherAsset;
};

class MAXSDK_API AssetEnumCallback {
public:
    virtual ~AssetEnumCallback() = default;
    virtual void RecordAsset(const AssetUser& asset) = 0;
};

} // namespace MaxSDK::AssetManagement
