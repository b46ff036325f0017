// The host SDK's main header: everything a plug-in of this system includes
// first. Stands in for the host SDK's header of the same name.
#pragma once

#include "maxtypes.h"
#include "strclass.h"
#include "Path.h"
#include "IniUtil.h"
#include "notify.h"
#include "hold.h"
#include "ifnpub.h"
#include "maxapi.h"
#include "IMainThreadTaskManager.h"
#include "IPathConfigMgr.h"
#include "iColorMan.h"
#include "Graphics/IsGpuPresent.h"
#include "ColorManagement/IColorPipelineMgr.h"
#include "AssetManagement/iassetmanager.h"
#include "AssetManagement/IAssetAccessor.h"
