/*
 * Gives the host's asset tracking a view of one file path held in a node's parameter block.
 * Reading and writing share the same block lookup and the same parameter at time 0, and no path is
 * kept here, so the block stays the single source.
 */
#include "plugin/core/cache_path_accessor.h"

#include "plugin/nodes/graph_node_param_blocks.h"

#include <AssetManagement/iassetmanager.h>
#include <imtl.h>
#include <iparamb2.h>

namespace Zel::Max::Attributes {

namespace {

constexpr const MCHAR* kAssetDescription = u"Zelmark Quintaria File";

IParamBlock2* ParamsBlock(MtlBase* node)
{
    return node != nullptr ? node->GetParamBlockByID(Nodes::kParamsBlockId) : nullptr;
}

} // namespace

MaxSDK::AssetManagement::AssetUser CachePathAccessor::GetAsset() const
{
    IParamBlock2* block = ParamsBlock(node_);
    if (block == nullptr) {
        return {};
    }
    const MCHAR* path = nullptr;
    Interval valid = FOREVER;
    block->GetValue(Nodes::kQuintariaFilePathParam, 0, path, valid, 0);
    // An unset or empty path gives a default asset, so the asset manager is not asked about an
    // empty name.
    if (path == nullptr || path[0] == 0) {
        return {};
    }
    return MaxSDK::AssetManagement::IAssetManager::GetInstance()->GetAsset(MSTR(path),
                                                                          MaxSDK::AssetManagement::kBitmapAsset);
}

bool CachePathAccessor::SetAsset(const MaxSDK::AssetManagement::AssetUser& asset)
{
    if (IParamBlock2* block = ParamsBlock(node_)) {
        block->SetValue(Nodes::kQuintariaFilePathParam, 0, asset.GetFileName().data(), 0);
    }
    // The answer does not depend on whether a block was found.
    return true;
}

const MCHAR* CachePathAccessor::GetAssetDesc() const { return kAssetDescription; }

const MCHAR* CachePathAccessor::GetAssetClientDesc() const { return kAssetDescription; }

} // namespace Zel::Max::Attributes
