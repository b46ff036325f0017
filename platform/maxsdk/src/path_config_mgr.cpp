/*
 * Keeps the project folder and the recorded input assets in one manager for the whole process,
 * created on the first GetPathConfigMgr call.
 */
#include <IPathConfigMgr.h>
#include <notify.h>

IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr()
{
    static IPathConfigMgr manager;
    return &manager;
}

bool IPathConfigMgr::SetCurrentProjectFolder(const MaxSDK::Util::Path& folder)
{
    // Stored before the broadcast, so a handler that asks for the folder gets the new one.
    projectFolder_ = folder;
    BroadcastNotification(NOTIFY_PROJECT_FOLDER_CHANGED);
    return true;
}

void IPathConfigMgr::RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset,
                                      MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD)
{
    recorded_.push_back(asset);
    callback.RecordAsset(asset);
}

void IPathConfigMgr::RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset) { recorded_.push_back(asset); }
