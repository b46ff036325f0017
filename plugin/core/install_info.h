// Where the plug-in is installed: the install root (the plug-in folder
// followed by "../", kept as that text) from which shipped scripts and
// credits are found, and the company's name.
#pragma once

#include <strclass.h>

#include <memory>
#include <string>

namespace Zel::Max {

class InstallInfo {
public:
    void Assign(const MSTR& root, std::string companyName, std::string extra1, std::string extra2);
    const MSTR& root() const { return root_; }
    const std::string& companyName() const { return companyName_; }

private:
    MSTR root_;
    std::string companyName_;
    std::string extra1_;
    std::string extra2_;
};

// Created by LibInitialize, deleted by LibShutdown.
extern std::unique_ptr<InstallInfo> theInstallInfo;

// The install root, empty while there is no install information.
MSTR InstallRoot();

} // namespace Zel::Max
