// Screenshots of widgets for the user-interface suites: the widget grabbed
// to a PNG file, and a check that none of its visible labels, editors and
// buttons came out blank.
#pragma once

#include <QWidget>

#include <filesystem>

namespace TestSupport {

// Saves the grab to `file` (making its folder) and fails the test when a
// visible label, spin box, combo box, button or slider of the widget is a
// single colour.
void GrabAndCheckWidget(QWidget& widget, const std::filesystem::path& file);

} // namespace TestSupport
