#include "widget_screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace TestSupport {

namespace {

// A button that draws its icon and no text.
bool ShowsOnlyItsIcon(const QAbstractButton& button)
{
    if (button.icon().isNull()) {
        return false;
    }
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    return button.text().isEmpty() || (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
}

// The part of `child` (in its own coordinates) that must not be one colour:
// the icon of a button that shows only its icon, else the widget without
// its outline. An empty rectangle when the widget is not one to check.
QRect Inside(QWidget& child)
{
    if (auto* edit = qobject_cast<QTextEdit*>(&child)) {
        return edit->toPlainText().isEmpty() ? QRect() : edit->viewport()->geometry();
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(&child)) {
        return edit->toPlainText().isEmpty() ? QRect() : edit->viewport()->geometry();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&child)) {
        // The text field of a spin box or combo box is checked with it.
        const bool inner = qobject_cast<QAbstractSpinBox*>(child.parentWidget()) != nullptr ||
                           qobject_cast<QComboBox*>(child.parentWidget()) != nullptr;
        return edit->text().isEmpty() || inner ? QRect() : child.rect().adjusted(2, 2, -2, -2);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&child)) {
        if (ShowsOnlyItsIcon(*button)) {
            QRect icon(QPoint(0, 0), button->iconSize());
            icon.moveCenter(child.rect().center());
            // Style offsets of a pixel or two stay inside the drawing.
            return icon.adjusted(2, 2, -2, -2);
        }
        return child.rect().adjusted(2, 2, -2, -2);
    }
    if (qobject_cast<QLabel*>(&child) != nullptr) {
        return child.contentsRect();
    }
    if (qobject_cast<QAbstractSlider*>(&child) != nullptr || qobject_cast<QAbstractSpinBox*>(&child) != nullptr ||
        qobject_cast<QComboBox*>(&child) != nullptr) {
        return child.rect().adjusted(2, 2, -2, -2);
    }
    return QRect();
}

QString WithoutMnemonics(QString text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// The text `child` shows, null when it shows none.
QString ShownText(QWidget& child)
{
    if (auto* label = qobject_cast<QLabel*>(&child)) {
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (!rich) {
            return text;
        }
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText().simplified();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&child)) {
        if (!button->text().isEmpty() && !ShowsOnlyItsIcon(*button)) {
            return WithoutMnemonics(button->text());
        }
    }
    return QString();
}

// How much wider the text `child` shows is than the room it has for it, in
// pixels of the widget's own font; 0 when it fits or the widget is not one
// to check. A word-wrapped label breaks its text instead of clipping it.
int Overflow(QWidget& child)
{
    if (auto* label = qobject_cast<QLabel*>(&child)) {
        const QString text = label->text();
        if (text.isEmpty() || label->wordWrap()) {
            return 0;
        }
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        int needed = 0;
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(text);
            needed = static_cast<int>(std::ceil(document.idealWidth()));
        } else {
            // An ampersand marks a mnemonic only in a label with a buddy.
            const int flags = label->buddy() != nullptr ? Qt::TextShowMnemonic : 0;
            needed = QFontMetrics(label->font()).size(flags, text).width();
        }
        int room = label->contentsRect().width() - 2 * label->margin();
        if (label->indent() > 0 && (label->alignment() & (Qt::AlignLeft | Qt::AlignRight)) != 0) {
            room -= label->indent();
        }
        return std::max(0, needed - room);
    }
    auto* button = qobject_cast<QAbstractButton*>(&child);
    if (button == nullptr || button->text().isEmpty() || ShowsOnlyItsIcon(*button)) {
        return 0;
    }
    const int needed = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text()).width();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(button) != nullptr) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<QCheckBox*>(button) != nullptr) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<QPushButton*>(button) == nullptr) {
        // A tool button with text: its whole face.
        return std::max(0, needed - button->contentsRect().width());
    }
    int room = button->style()->subElementRect(contents, &option, button).width();
    if (contents == QStyle::SE_PushButtonContents && !button->icon().isNull()) {
        room -= button->iconSize().width() + 4;
    }
    return std::max(0, needed - room);
}

} // namespace

std::filesystem::path ScreenshotFolder() { return QNT_SCREENSHOT_DIR; }

QStringList GrabAndCheck(QWidget& widget, const std::string& name, const QStringList& texts)
{
    std::filesystem::create_directories(ScreenshotFolder());
    const QPixmap shot = widget.grab();
    EXPECT_FALSE(shot.isNull()) << name;
    EXPECT_TRUE(shot.save(QString::fromStdString((ScreenshotFolder() / name).string()))) << name;
    const QImage image = shot.toImage();
    const qreal scale = shot.devicePixelRatio();

    struct Shown {
        QPoint at;
        QString text;
    };
    std::vector<Shown> shown;
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&widget)) {
            continue;
        }
        const QString text = ShownText(*child);
        const QPoint origin = child->mapTo(&widget, QPoint(0, 0));
        if (!text.isNull()) {
            shown.push_back({origin + QPoint(0, child->height() / 2), text});
        }
        const QRect inside = Inside(*child);
        if (inside.isEmpty()) {
            continue;
        }
        if (const int overflow = Overflow(*child); overflow > 0) {
            ADD_FAILURE() << name << ": " << child->metaObject()->className() << " \"" << child->objectName().toStdString()
                          << "\" clips \"" << text.toStdString() << "\" (" << overflow << " pixels wider than its "
                          << child->width() << "-pixel " << (qobject_cast<QLabel*>(child) ? "label" : "button") << ")";
        }
        const QRect area = QRect(((inside.topLeft() + origin) * scale), inside.size() * scale) & image.rect();
        const std::string what = name + ": " + child->metaObject()->className() + " \"" +
                                 child->objectName().toStdString() + "\" " + text.toStdString();
        if (area.isEmpty()) {
            ADD_FAILURE() << what << " lies outside the grab";
            continue;
        }
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom() && colours.size() < 2; ++y) {
            for (int x = area.left(); x <= area.right() && colours.size() < 2; ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(colours.size(), 2) << what << " is blank";
    }

    // Reading order: by the middle line of each, then from the left.
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList read;
    for (const Shown& s : shown) {
        read.append(s.text);
    }
    qsizetype next = 0;
    for (const QString& text : read) {
        if (next < texts.size() && text == texts[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, texts.size()) << name << ": \"" << (next < texts.size() ? texts[next].toStdString() : "")
                                  << "\" is not shown in order; shown: \"" << read.join("\", \"").toStdString()
                                  << "\"";
    return read;
}

} // namespace TestSupport
