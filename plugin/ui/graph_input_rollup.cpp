/*
 * Builds a panel whose own layout holds a nested grid, and stacks the widgets it is handed in that
 * grid. The constructor sets up both layouts, so AddInputWidget can rely on the inner one.
 */
#include "plugin/ui/graph_input_rollup.h"

#include <QCoreApplication>
#include <QGridLayout>

namespace Zel::Max::UI::Widgets {

namespace Form {

struct DynamicParamRollup {
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* gridLayout = nullptr;

    void setupUi(QWidget* widget)
    {
        if (widget->objectName().isEmpty()) {
            widget->setObjectName("DynamicParamRollup");
        }
        widget->resize(236, 183);
        widget->setStyleSheet(QString());
        gridLayout_2 = new QGridLayout(widget);
        gridLayout_2->setObjectName("gridLayout_2");
        gridLayout = new QGridLayout();
        gridLayout->setObjectName("gridLayout");
        gridLayout_2->addLayout(gridLayout, 1, 0, 1, 1);
        widget->setWindowTitle(QCoreApplication::translate("DynamicParamRollup", "Form"));
        QMetaObject::connectSlotsByName(widget);
    }
};

} // namespace Form

GraphInputRollup::GraphInputRollup() : form_(std::make_unique<Form::DynamicParamRollup>()) { form_->setupUi(this); }

// Defined here, where the form struct is complete, because the header only forward-declares what
// the unique_ptr deletes.
GraphInputRollup::~GraphInputRollup() = default;

void GraphInputRollup::AddInputWidget(QWidget* widget)
{
    setObjectName("DynamicParamRollup");
    // Column 1, one row high and two columns wide: the first widget lands in row 2, the next in
    // row 3.
    form_->gridLayout->addWidget(widget, nextRow_, 1, 1, 2);
    ++nextRow_;
}

} // namespace Zel::Max::UI::Widgets
