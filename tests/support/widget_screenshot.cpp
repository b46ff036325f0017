#include "widget_screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSet>

namespace TestSupport {

void GrabAndCheckWidget(QWidget& widget, const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    QPixmap shot = widget.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    QImage image = shot.toImage();
    const qreal scale = shot.devicePixelRatio();
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        bool checked = qobject_cast<QLabel*>(child) || qobject_cast<QComboBox*>(child) ||
                       qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child) ||
                       qobject_cast<QAbstractSpinBox*>(child);
        if (!checked || !child->isVisibleTo(&widget)) {
            continue;
        }
        QRect area(child->mapTo(&widget, QPoint(0, 0)) * scale, child->size() * scale);
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom() && colours.size() < 2; ++y) {
            for (int x = area.left(); x <= area.right() && colours.size() < 2; ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(colours.size(), 2) << file.filename().string() << ": " << child->objectName().toStdString()
                                     << " is blank";
    }
}

} // namespace TestSupport
