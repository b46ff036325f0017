/*
 * Keeps a list of known assets and hands out AssetUser values by file name and type or by id.
 * Looking up an unknown name registers it, so the same name and type give the same id on later
 * calls.
 */
#include <AssetManagement/iassetmanager.h>
#include <Path.h>

namespace MaxSDK::AssetManagement {

MSTR AssetUser::GetFullFilePath() const
{
    Util::Path path(fileName_);
    return path.ConvertToAbsolute().GetString();
}

IAssetManager* IAssetManager::GetInstance()
{
    static IAssetManager manager;
    return &manager;
}

AssetUser IAssetManager::GetAsset(const MSTR& fileName, AssetType type)
{
    if (fileName.isNull()) {
        return AssetUser();
    }
    for (const AssetUser& asset : assets_) {
        if (asset.GetType() == type && asset.GetFileName() == fileName) {
            return asset;
        }
    }
    // Ids count from 1; 0 is the invalid id.
    assets_.emplace_back(static_cast<AssetId>(assets_.size() + 1), fileName, type);
    return assets_.back();
}

AssetUser IAssetManager::GetAsset(AssetId id) const
{
    if (id <= 0 || static_cast<std::size_t>(id) > assets_.size()) {
        return AssetUser();
    }
    // An id is its position plus one, so id 3 reads element 2. Removing or reordering entries
    // would make ids already given out point at other assets.
    return assets_[static_cast<std::size_t>(id - 1)];
}

} // namespace MaxSDK::AssetManagement
