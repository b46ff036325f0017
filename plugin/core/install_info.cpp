/*
 * Holds the install details behind one global pointer and lets callers ask for the root without
 * checking whether that pointer is set.
 */
#include "plugin/core/install_info.h"

namespace Zel::Max {

std::unique_ptr<InstallInfo> theInstallInfo;

void InstallInfo::Assign(const MSTR& root, std::string companyName, std::string extra1, std::string extra2)
{
    root_ = root;
    companyName_ = std::move(companyName);
    extra1_ = std::move(extra1);
    extra2_ = std::move(extra2);
}

MSTR InstallRoot() { return theInstallInfo != nullptr ? theInstallInfo->root() : MSTR(); }

} // namespace Zel::Max
