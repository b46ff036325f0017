// What the suites that drive input widgets in an open editor share: a node
// that loaded a package, a widget found in the editor's pages by the text of
// its own label, a spin box edited by typing, and script setters called with
// a value of a type the input's widget does not take.
#pragma once

#include "node_access.h"
#include "staged_plugin.h"

#include "tests/plugin/package_fixture.h"

#include <host_controls.h>
#include <ifnpub.h>

#include <QAbstractSpinBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace PluginTest {

// A graph texture map made by the host that loaded the package `bytes`,
// written to `file`, through its package-path parameter, as the Load
// button does.
inline BitmapTex* NodeWithPackage(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    BitmapTex* node = CreateTexmap(Class_ID(0x50fea622, 0x964a50ea));
    PackageTest::WriteBytes(file, bytes);
    const std::u16string text = HostForm(file);
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
    return node;
}

// The input widget among `pages`' descendants whose own label shows `label`.
inline QWidget* WidgetLabelled(QWidget* pages, const QString& label)
{
    for (QWidget* widget : pages != nullptr ? pages->findChildren<QWidget*>() : QList<QWidget*>()) {
        for (QLabel* own : widget->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (own->text() == label) {
                return widget;
            }
        }
    }
    ADD_FAILURE() << "no widget shows the label " << label.toStdString();
    return nullptr;
}

// Focuses a spin box, replaces its text by typing and presses Return.
inline void Enter(QAbstractSpinBox* spin, const QString& text)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// A value of the type the setter's argument has, nines in every component.
inline FPValue SetterArgument(FunctionID setter)
{
    using enum Zel::Max::Commands::IGraphNode::FunctionIds;
    FPValue value;
    switch (setter) {
    case kSetInputFloat: value.Load(TYPE_FLOAT, 9.0f); break;
    case kSetInputInt:
    case kSetInputComboSelection: value.Load(TYPE_INT, 9); break;
    case kSetInputBool: value.Load(TYPE_BOOL, TRUE); break;
    case kSetInputColor: value.Load(TYPE_COLOR, Color(9.0f, 9.0f, 9.0f)); break;
    case kSetInputVec2: value.Load(TYPE_POINT2_BR, Point2(9.0f, 9.0f)); break;
    case kSetInputVec3: value.Load(TYPE_POINT3_BR, Point3(9.0f, 9.0f, 9.0f)); break;
    default: value.Load(TYPE_POINT4_BR, Point4(9.0f, 9.0f, 9.0f, 9.0f)); break;
    }
    return value;
}

// A setter called on an input whose widget takes another type, and the
// text the widget reports for it.
struct MismatchRow {
    const char16_t* identifier;
    FunctionID setter;
    const char16_t* text;
};

// Each row's setter, called through the node's dispatcher with the editor
// open, shows the row's text once in the script listener and leaves what
// `state` reads of the input (its value, controls, parameter) as it was.
inline void ExpectMismatchesReported(BitmapTex* node, const std::vector<MismatchRow>& rows,
                                     const std::function<std::string(const std::string& identifier)>& state)
{
    for (const MismatchRow& row : rows) {
        const std::string name = CStr::FromWStr(MSTR(row.identifier)).str();
        SCOPED_TRACE(name + " by setter " + std::to_string(row.setter));
        ScriptEngineControl::Reset();
        const std::string before = state(name);
        FPValue result;
        EXPECT_EQ(CallTexMap(node, row.setter, result, {SetterArgument(row.setter), ScriptText(row.identifier)}), FPS_OK);
        EXPECT_EQ(ScriptEngineControl::ListenerOutput().str(), std::u16string(row.text) + u"\n");
        EXPECT_EQ(state(name), before);
    }
}

} // namespace PluginTest
