// Screenshots of widgets for the user-interface suites: the widget grabbed
// to a PNG file, each of its labels and editors checked not blank in the
// grab, and the texts it shows read back.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <string>

namespace TestSupport {

// Where the suites put their screenshots (build/ui-screenshots/).
std::filesystem::path ScreenshotFolder();

// Saves the grab of `widget` to `file` in the screenshot folder (making it)
// and fails the test
//  - when the inside of a visible label, button, check box, slider, spin box,
//    combo box or text field that holds text is a single colour in the grab
//    (for a button that shows only an icon: the inside of the icon), or lies
//    outside the grab;
//  - when a visible label or button shows a text wider, in its own font,
//    than the room it has for it (a clipped text; word-wrapped labels
//    excepted);
//  - when the texts shown, in reading order, do not hold `texts` in that
//    order (other texts may come between).
// Returns the texts shown in reading order (top to bottom, then left to
// right): those of the visible labels (rich text as plain text on one line) and of the
// visible buttons and check boxes that show a text (mnemonic marks
// removed).
QStringList GrabAndCheck(QWidget& widget, const std::string& file, const QStringList& texts);

} // namespace TestSupport
