// The stand-in connector library as the connector tests use it: loaded
// once per process from the staged plug-in folder, with its controls, and
// a fixture that starts every test from a reset library and a framework in
// its load-time state, bound to the library.
#pragma once

#include "connector/framework/connector_library.h"
#include "connector/framework/framework.h"
#include "connector/framework/message_type.h"
#include "platform/connector/stand_in_connector_controls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ConnectorTest {

// A message the library was given to send, held in the test's own types. The text is a copy, so it
// stays valid when the library's record is reset.
struct Sent {
    std::uint32_t context;
    Quintaria::Connector::Framework::MessageType type;
    std::string text;
};

// Owns the process's one loaded library. The private constructor loads it on the first get(), and
// it is not unloaded afterwards. If loading fails both pointers stay null, and controls()
// dereferences its pointer, so check module() first.
class StandInConnectorLibrary {
public:
    static StandInConnectorLibrary& get()
    {
        static StandInConnectorLibrary library;
        return library;
    }

    HMODULE module() const { return module_; }
    const StandInConnector::Controls& controls() const { return *controls_; }

    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        // The size is asked again on each pass, so lines the library adds meanwhile are picked up
        // too.
        for (std::uint64_t i = 0; i < controls_->logSize(); ++i) {
            lines.emplace_back(controls_->logLine(i));
        }
        return lines;
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> messages;
        StandInConnector::SentMessage message {};
        // The call answers false for an index past the last message, which ends the loop. One
        // struct is refilled each time, so its contents are copied out before the next call.
        for (std::uint64_t i = 0; controls_->sent(i, &message); ++i) {
            messages.push_back({message.context, Quintaria::Connector::Framework::MessageType::fromBytes(message.type),
                                message.text});
        }
        return messages;
    }

    void deliver(std::uint32_t context, const Quintaria::Connector::Framework::MessageType& type,
                 const std::string& text) const
    {
        // Held in a local so that the pointer from data() stays valid through the call. The text
        // goes over as a C string and ends at its first NUL.
        auto bytes = type.bytes();
        controls_->deliver(context, bytes.data(), text.c_str());
    }

    bool waitUntilIdle() const { return controls_->waitUntilIdle(5000); }

private:
    StandInConnectorLibrary()
    {
        std::u16string path;
        for (char c : std::string(QNT_CONNECTOR_LIBRARY)) {
            // Each byte becomes one UTF-16 unit, which suits an ASCII path. Without the step
            // through unsigned char, a byte above 0x7F could be negative and widen to 0xFFxx.
            path += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
        module_ = LoadLibraryW(path.c_str());
        auto controls = module_ != nullptr ? reinterpret_cast<const StandInConnector::Controls* (*)()>(
                                                 GetProcAddress(module_, "standInConnectorControls"))
                                           : nullptr;
        controls_ = controls != nullptr ? controls() : nullptr;
    }

    HMODULE module_ = nullptr;
    const StandInConnector::Controls* controls_ = nullptr;
};

// One QCoreApplication for the process, made on first use.
inline void qtCoreApp()
{
    // Qt allows one application object at a time, so an existing one is kept.
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // QCoreApplication keeps references to argc and argv, so all three must live as long as it
    // does; plain locals would dangle after the return.
    static int argc = 1;
    static char name[] = "connector_tests";
    static char* argv[] = {name, nullptr};
    // Left undeleted on purpose of lifetime: it lasts until the process ends and can't be
    // destroyed before other static objects that still use Qt.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Delivers posted Qt events until `done` answers true or five seconds pass.
inline bool pumpQtUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    // The condition is tested first, so one that already holds returns true without handling any
    // event. Call it on the application's thread, since processEvents serves the calling thread.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Takes events for about 10 ms at most, so a steady stream of them can't keep the loop
        // from testing the condition and the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class ConnectorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library().module(), nullptr) << "the stand-in connector library did not load";
        qtCoreApp();
        library().controls().reset();
        Quintaria::Connector::Framework::Details::resetFrameworkState();
        // Binding comes last because the reset before it puts the framework back in its load-time
        // state.
        Quintaria::Connector::Framework::bindLibrary(library().module());
    }

    void TearDown() override
    {
        library().controls().reset();
        Quintaria::Connector::Framework::Details::resetFrameworkState();
        // Delivers events a test left posted, so they don't turn up during the next one. A derived
        // fixture should detach its own objects before calling this TearDown.
        QCoreApplication::processEvents();
    }

    static StandInConnectorLibrary& library() { return StandInConnectorLibrary::get(); }
};

} // namespace ConnectorTest
