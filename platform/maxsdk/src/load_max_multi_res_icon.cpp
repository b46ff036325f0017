/*
 * Loads icons from files and logs the requested names for HostControl to read or clear, with one
 * mutex guarding the log.
 */
#include <Qt/QmaxMultiResIcon.h>
#include <host_controls.h>

#include <QFile>

#include <mutex>
#include <vector>

namespace {

std::mutex namesMutex;
std::vector<std::u16string> namesLoaded;

} // namespace

namespace MaxSDK {

QIcon LoadMaxMultiResIcon(const QString& iconName)
{
    {
        std::lock_guard<std::mutex> lock(namesMutex);
        // Logged before the existence check, so names without a file appear too, and repeated
        // requests are kept.
        namesLoaded.push_back(iconName.toStdU16String());
    }
    if (!QFile::exists(iconName)) {
        return QIcon();
    }
    return QIcon(iconName);
}

} // namespace MaxSDK

namespace HostControl {

std::vector<std::u16string> IconNamesLoaded()
{
    std::lock_guard<std::mutex> lock(namesMutex);
    return namesLoaded;
}

void ClearIconNamesLoaded()
{
    std::lock_guard<std::mutex> lock(namesMutex);
    namesLoaded.clear();
}

} // namespace HostControl
