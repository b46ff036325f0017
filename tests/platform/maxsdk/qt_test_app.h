// One QApplication for the tests that make widgets: made on first use (unless
// one exists already) and kept for the rest of the run; offscreen unless the
// environment chose a platform.
#pragma once

#include <QApplication>

#include <cstdlib>

inline void qtTestApp()
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}
