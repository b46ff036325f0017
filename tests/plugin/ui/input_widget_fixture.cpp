/*
 * Hands a widget and a file name under the screenshot directory to the shared grab check.
 */
#include "input_widget_fixture.h"

#include "../../support/widget_screenshot.h"

namespace WidgetTest {

void GrabAndCheck(QWidget& widget, const std::string& file)
{
    TestSupport::GrabAndCheckWidget(widget, std::filesystem::path(QNT_SCREENSHOT_DIR) / file);
}

} // namespace WidgetTest
