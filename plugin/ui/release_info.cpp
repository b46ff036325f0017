#include "plugin/ui/release_info.h"

// Written at every build from the repository (cmake/BuildRevision.cmake).
#include "build_revision.h"

namespace Zel::Max::UI::Release {

const char* BuildNumber() { return QNT_BUILD_NUMBER; }

const char* CommitId() { return QNT_COMMIT_ID; }

} // namespace Zel::Max::UI::Release
