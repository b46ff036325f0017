#include "host_application.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdlib>

namespace MaxHost {

QCoreApplication& HostApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        return *existing;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "maxhost";
    static char* argv[] = {name, nullptr};
    // Never deleted: plug-ins keep Qt objects until the process ends.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void QuitHostApplication()
{
    QCoreApplication& app = HostApplication();
    // aboutToQuit is emitted when the event loop returns from exec.
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
}

} // namespace MaxHost
