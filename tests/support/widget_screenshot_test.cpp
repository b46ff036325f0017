// The screenshot check itself: a form of a label, a text button and an
// icon button passes with its texts; a button whose icon is a filled square,
// a label that lost its text, texts it does not show (or not in that order)
// and a label or button too narrow for its text each fail it.
#include "widget_screenshot.h"

#include "../platform/maxsdk/qt_test_app.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {

QIcon Drawn()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::darkBlue, 3));
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

QIcon Square()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::gray);
    return QIcon(pixmap);
}

struct Form {
    Form()
    {
        auto* layout = new QHBoxLayout(&widget);
        label = new QLabel("Level", &widget);
        button = new QPushButton("Apply", &widget);
        icon = new QToolButton(&widget);
        icon->setText("...");
        icon->setIcon(Drawn());
        for (QWidget* child : {static_cast<QWidget*>(label), static_cast<QWidget*>(button),
                               static_cast<QWidget*>(icon)}) {
            layout->addWidget(child);
        }
        widget.resize(240, 40);
    }
    // The application before the first widget.
    struct App {
        App() { qtTestApp(); }
    } app;
    QWidget widget;
    QLabel* label;
    QPushButton* button;
    QToolButton* icon;
};

TEST(WidgetScreenshot, ShownTextsComeBackInReadingOrder)
{
    Form form;
    EXPECT_EQ(TestSupport::GrabAndCheck(form.widget, "screenshot_check_passing_case.png", {"Level", "Apply"}),
              (QStringList {"Level", "Apply"}));
}

TEST(WidgetScreenshot, BlankControlsAndMissingTextsFail)
{
    const struct {
        const char* name;
        std::function<void(Form&)> spoil;
        QStringList texts;
        const char* failure;
    } cases[] = {
        {"icon a filled square", [](Form& f) { f.icon->setIcon(Square()); }, {}, "QToolButton"},
        {"label without its text", [](Form& f) { f.label->clear(); }, {}, "QLabel"},
        {"text not shown", [](Form&) {}, {"Level", "Cancel"}, "\"Cancel\" is not shown"},
        {"texts out of order", [](Form&) {}, {"Apply", "Level"}, "\"Level\" is not shown"},
        {"label narrower than its text",
         [](Form& f) {
             f.label->setText("Level of every detail");
             f.label->setFixedWidth(40);
         },
         {}, "QLabel \"\" clips \"Level of every detail\""},
        {"button narrower than its text",
         [](Form& f) {
             f.button->setText("Apply to every graph");
             f.button->setFixedWidth(50);
         },
         {}, "QPushButton \"\" clips \"Apply to every graph\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        c.spoil(form);
        EXPECT_NONFATAL_FAILURE(TestSupport::GrabAndCheck(form.widget, "screenshot_check_failing_case.png", c.texts),
                                c.failure);
    }
}

} // namespace
