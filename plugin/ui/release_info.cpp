#include "plugin/ui/release_info.h"

// QNT_BUILD_NUMBER and QNT_COMMIT_ID come from the build (see CMakeLists.txt).
namespace Zel::Max::UI::Release {

const char* BuildNumber() { return QNT_BUILD_NUMBER; }

const char* CommitId() { return QNT_COMMIT_ID; }

} // namespace Zel::Max::UI::Release
