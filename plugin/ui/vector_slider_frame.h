// What the float and integer vector input widgets share: a label above one
// row per component (X, Y, Z, W), each with a spin box in column 0, a slider
// in column 1 and a reset button in column 2; the reset buttons routed
// through a signal mapper to the widget's ResetDefault(int); the per-
// component control lists; the host operations that only store the block or
// do nothing; and the conversion between the input's vector and the host's
// point of floats.
#pragma once

#include "plugin/ui/base_input_controller.h"
#include "plugin/ui/slider_edit_widget.h"
#include "plugin/ui/style_sheets.h"

#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"

#include <Qt/QMaxParamBlockWidget.h>
#include <Qt/QmaxMultiResIcon.h>
#include <ifnpub.h>
#include <paramtype.h>
#include <point2.h>
#include <point3.h>
#include <point4.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QSignalMapper>
#include <QToolButton>

#include <array>
#include <cstddef>
#include <type_traits>

namespace Zel::Max::UI::Widgets {

// The host's point of N floats and how a script value carries it.
template <std::size_t N> struct HostPoint;
template <> struct HostPoint<2> {
    using Type = Point2;
    static constexpr ParamType2 kParamType = TYPE_POINT2;
    static const Point2* Of(const FPValue& value) { return value.p2; }
    static std::array<float, 2> Components(const Point2& p) { return { p.x, p.y }; }
    static Point2 Make(const std::array<float, 2>& c) { return Point2(c[0], c[1]); }
};
template <> struct HostPoint<3> {
    using Type = Point3;
    static constexpr ParamType2 kParamType = TYPE_POINT3;
    static const Point3* Of(const FPValue& value) { return value.p; }
    static std::array<float, 3> Components(const Point3& p) { return { p.x, p.y, p.z }; }
    static Point3 Make(const std::array<float, 3>& c) { return Point3(c[0], c[1], c[2]); }
};
template <> struct HostPoint<4> {
    using Type = Point4;
    static constexpr ParamType2 kParamType = TYPE_POINT4;
    static const Point4* Of(const FPValue& value) { return value.p4; }
    static std::array<float, 4> Components(const Point4& p) { return { p.x, p.y, p.z, p.w }; }
    static Point4 Make(const std::array<float, 4>& c) { return Point4(c[0], c[1], c[2], c[3]); }
};

// The framework vector of N components of T.
template <std::size_t N, class T>
using InputVector = std::conditional_t<N == 2, Korvane::Math::Vector2<T>,
    std::conditional_t<N == 3, Korvane::Math::Vector3<T>, Korvane::Math::Vector4<T>>>;

// The names and script types of one vector widget.
struct VectorWidgetNames {
    // Form object name and translation context ("SliderVec3").
    const char* form;
    int width;
    int height;
    // The script value types taken (the second may repeat the first).
    ParamType2 scriptType;
    ParamType2 otherScriptType;
    const MCHAR* mismatchText;
    // The spin boxes are made after all sliders and reset buttons (integer
    // forms) instead of at the start of their rows.
    bool spinsLast;
};

// Spin is QDoubleSpinBox or QSpinBox; T the component type (float, int).
template <class Spin, class T, std::size_t N>
class VectorSliderFrame : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
public:
    using Vector = InputVector<N, T>;
    using Input = Korvane::InputInstanceNumerical<Vector>;
    using Point = typename HostPoint<N>::Type;

    void AcceptParamBlock(ReferenceMaker*, IParamBlock2* block) override { SetParamBlock(block, GetParamID()); }
    void UpdateParameterUI(TimeValue, ParamID, int) override { }
    void UpdateUI(TimeValue) override { }
    void ParamBlockReleased() override { }
    void RefreshFromHost(TimeValue t) override { RefreshFromParamBlock(t); }

    void SetControlsVisible(bool visible) override
    {
        for (std::size_t c = 0; c < N; ++c) {
            sliders_[c]->setVisible(visible);
            spins_[c]->setVisible(visible);
            resets_[c]->setVisible(visible);
        }
        label_->setVisible(visible);
    }

protected:
    static constexpr const char* kAxes[4] = { "X", "Y", "Z", "W" };

    explicit VectorSliderFrame(const VectorWidgetNames& names)
        : BaseInputController(nullptr)
        , names_(names)
    {
        if (objectName().isEmpty()) {
            setObjectName(QString::fromLatin1(names.form));
        }
        resize(names.width, names.height);
        grid_ = new QGridLayout(this);
        grid_->setObjectName(QStringLiteral("gridLayout"));
        grid_->setVerticalSpacing(2);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("label"));
        QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
        fixed.setHeightForWidth(label_->sizePolicy().hasHeightForWidth());
        label_->setSizePolicy(fixed);
        label_->setMinimumSize(90, 0);
        label_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        grid_->addWidget(label_, 0, 0, 1, 2);
        for (std::size_t c = 0; c < N; ++c) {
            const int row = static_cast<int>(c) + 1;
            if (!names.spinsLast) {
                AddSpin(c);
            }
            sliders_[c] = new SliderEditWidget(this);
            sliders_[c]->setObjectName(QStringLiteral("Slider") + QLatin1String(kAxes[c]));
            QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Preferred);
            sliders_[c]->setSizePolicy(expanding);
            sliders_[c]->setMinimumSize(32, 0);
            sliders_[c]->setAutoFillBackground(false);
            sliders_[c]->setValue(20);
            sliders_[c]->setOrientation(Qt::Horizontal);
            grid_->addWidget(sliders_[c], row, 1);
            resets_[c] = new QToolButton(this);
            resets_[c]->setObjectName(QStringLiteral("Reset") + QLatin1String(kAxes[c]));
            grid_->addWidget(resets_[c], row, 2);
        }
        if (names.spinsLast) {
            for (std::size_t c = 0; c < N; ++c) {
                AddSpin(c);
            }
        }
        const char* context = names.form;
        setWindowTitle(QCoreApplication::translate(context, "Form"));
        label_->setText(QCoreApplication::translate(context, "TextLabel"));
        for (QToolButton* reset : resets_) {
            reset->setText(QCoreApplication::translate(context, "..."));
        }

        resetMapper_ = new QSignalMapper(this);
        for (std::size_t c = 0; c < N; ++c) {
            connect(resets_[c], &QToolButton::pressed, resetMapper_, qOverload<>(&QSignalMapper::map));
            resetMapper_->setMapping(resets_[c], static_cast<int>(c));
        }
        for (SliderEditWidget* slider : sliders_) {
            slider->setStyleSheet(MakeSliderStyleSheet());
        }
    }

    // Spin box c in column 0 of its row.
    void AddSpin(std::size_t c)
    {
        spins_[c] = new Spin(this);
        spins_[c]->setObjectName(QStringLiteral("Spin") + QLatin1String(kAxes[c]));
        spins_[c]->setMinimumSize(70, 0);
        grid_->addWidget(spins_[c], static_cast<int>(c) + 1, 0);
    }

    // Connects the controls of each component to the widget's slots: the
    // sliders' valueChanged(int), the spin boxes' `spinSignal` and the
    // mapper's mappedInt.
    template <class W, class SpinSignal, class SliderSlot, class SpinSlot, class ResetSlot>
    void ConnectSlots(W* widget, SpinSignal spinSignal, const std::array<SliderSlot, N>& sliderSlots,
        const std::array<SpinSlot, N>& spinSlots, ResetSlot resetSlot)
    {
        for (std::size_t c = 0; c < N; ++c) {
            connect(sliders_[c], &QSlider::valueChanged, widget, sliderSlots[c]);
            connect(spins_[c], spinSignal, widget, spinSlots[c]);
        }
        connect(resetMapper_, &QSignalMapper::mappedInt, widget, resetSlot);
    }

    // The common steps of binding: the base part, the widget's and the
    // controls' names, the label, tool tips and reset icons. The caller
    // fills ranges and values.
    void NameControls()
    {
        const Korvane::InputInstanceBase* input = GetInput();
        setObjectName(QStringLiteral("DynamicParamRollup"));
        const auto& desc = *input->desc();
        label_->setText(QString::fromUtf8(desc.label.data(), static_cast<qsizetype>(desc.label.size())));
        const QString identifier
            = QString::fromUtf8(desc.identifier.data(), static_cast<qsizetype>(desc.identifier.size()));
        const QString toolTip
            = QString::fromUtf8(desc.description.data(), static_cast<qsizetype>(desc.description.size()));
        for (std::size_t c = 0; c < N; ++c) {
            sliders_[c]->setObjectName(identifier);
            spins_[c]->setObjectName(identifier);
            sliders_[c]->setToolTip(toolTip);
            spins_[c]->setToolTip(toolTip);
            resets_[c]->setIcon(MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/PivotReset.png")));
        }
        sliderList_.clear();
        spinList_.clear();
        for (std::size_t c = 0; c < N; ++c) {
            sliderList_.append(sliders_[c]);
            spinList_.append(spins_[c]);
        }
    }

    // The bound input as a vector input of this widget's kind; null before
    // binding (or for an input of another kind).
    Input* VectorInput() const { return dynamic_cast<Input*>(GetInput()); }
    const Korvane::InputDescNumerical<Vector>* Desc() const
    {
        const Input* input = VectorInput();
        return input != nullptr ? input->numericalDesc() : nullptr;
    }

    // The script value's components when its type is one this widget takes;
    // otherwise reports the mismatch and answers false.
    bool TakeScriptPoint(const FPValue& value, std::array<float, N>& components) const
    {
        if ((value.type != names_.scriptType && value.type != names_.otherScriptType)
            || HostPoint<N>::Of(value) == nullptr) {
            ReportMismatch(names_.mismatchText);
            return false;
        }
        components = HostPoint<N>::Components(*HostPoint<N>::Of(value));
        return true;
    }

    // Reads the parameter at t (zero when there is neither controller nor
    // block).
    std::array<float, N> ReadPoint(TimeValue t) const
    {
        Point controllerValue = HostPoint<N>::Make({});
        Point blockValue = controllerValue;
        bool fromController = false;
        ReadParamValue(t, controllerValue, blockValue, fromController);
        return HostPoint<N>::Components(fromController ? controllerValue : blockValue);
    }

    void WritePoint(const std::array<float, N>& components)
    {
        const Point point = HostPoint<N>::Make(components);
        WriteParamValue(point, point);
    }

    // Stores u in the input (marking its outputs dirty) when any component
    // differs.
    void StoreValue(const Vector& u)
    {
        if (Input* input = VectorInput()) {
            input->setValue(u);
        }
    }

    std::array<SliderEditWidget*, N> sliders_ {};
    std::array<Spin*, N> spins_ {};
    std::array<QToolButton*, N> resets_ {};
    QLabel* label_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QSignalMapper* resetMapper_ = nullptr;
    // The controls by component for the reset slot, filled at binding.
    QList<SliderEditWidget*> sliderList_;
    QList<Spin*> spinList_;

private:
    VectorWidgetNames names_;
};

} // namespace Zel::Max::UI::Widgets
