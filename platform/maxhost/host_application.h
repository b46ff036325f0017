// The host's Qt application, owned by the host driver: the host's main
// thread is its Qt GUI thread, so a plug-in finds a QApplication when it
// loads (offscreen unless the environment chose a platform). The main-thread
// task pump delivers its posted events (host_controls.h); Quit ends it the
// way the host does when it closes, emitting QCoreApplication::aboutToQuit.
#pragma once

#include <QCoreApplication>

namespace MaxHost {

// A QApplication made on first use on the calling thread (which should be
// the host's main thread) unless a Qt application exists already; kept
// until the process ends.
QCoreApplication& HostApplication();

// Runs the application's event loop just long enough to quit it: pending
// events are delivered, then aboutToQuit is emitted. The application stays
// and may quit again.
void QuitHostApplication();

} // namespace MaxHost
