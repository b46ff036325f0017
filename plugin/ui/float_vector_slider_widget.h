// The float vector input widgets (two to four components): per component a
// slider in hundredths (position trunc(v x 100), a position p means
// p x 0.01) and a spin box with two decimals that does not limit the value
// itself. The description's clamp flag clamps a spin-box entry to the
// component's range; without it the slider's range widens to the entry.
// Float2SliderWidget, Float3SliderWidget and Float4SliderWidget are this
// template with their slots.
#pragma once

#include "plugin/ui/vector_slider_frame.h"

#include "plugin/nodes/graph_node_param_manager.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace Zel::Max::UI::Widgets {

template <std::size_t N> class FloatVectorSliderWidget : public VectorSliderFrame<QDoubleSpinBox, float, N> {
    using Frame = VectorSliderFrame<QDoubleSpinBox, float, N>;

public:
    using typename Frame::Vector;

    void BindInput(Korvane::InputInstanceBase* input) override
    {
        BaseInputController::BindInput(input);
        const auto* desc = this->Desc();
        if (desc == nullptr) {
            return;
        }
        this->NameControls();
        const Vector value = this->VectorInput()->value();
        BaseInputController::UpdatingScope updating(*this);
        for (std::size_t c = 0; c < N; ++c) {
            const auto i = static_cast<unsigned>(c);
            this->sliders_[c]->setSingleStep(1);
            this->spins_[c]->setSingleStep(0.01);
            this->sliders_[c]->setMaximum(BaseInputController::FloatSliderPosition(desc->maximum[i]));
            this->sliders_[c]->setMinimum(BaseInputController::FloatSliderPosition(desc->minimum[i]));
            this->spins_[c]->setMaximum(1.7976931348623157e308);
            this->spins_[c]->setMinimum(-1.7976931348623157e308);
            this->sliders_[c]->setValue(BaseInputController::FloatSliderPosition(value[i]));
            ShowInSpin(c, value[i]);
        }
    }

    void SetFromValue(const FPValue& value) override
    {
        std::array<float, N> p {};
        if (!this->TakeScriptPoint(value, p)) {
            return;
        }
        Nodes::GraphNodeParamManager::ApplyFPValueToInput(this->GetInput(), value);
        {
            BaseInputController::UpdatingScope updating(*this);
            for (std::size_t c = 0; c < N; ++c) {
                this->sliders_[c]->setValue(BaseInputController::FloatSliderPosition(p[c]));
            }
            for (std::size_t c = 0; c < N; ++c) {
                ShowInSpin(c, p[c]);
            }
        }
        WriteToParamBlock(HostPoint<N>::Make(p));
        this->NotifyOwner();
    }

    void RefreshFromParamBlock(TimeValue t) override
    {
        const std::array<float, N> p = this->ReadPoint(t);
        FPValue value;
        value.Load(HostPoint<N>::kParamType, HostPoint<N>::Make(p));
        Nodes::GraphNodeParamManager::ApplyFPValueToInput(this->GetInput(), value);
        BaseInputController::UpdatingScope updating(*this);
        for (std::size_t c = 0; c < N; ++c) {
            ShowInSpin(c, p[c]);
            this->sliders_[c]->setValue(BaseInputController::FloatSliderPosition(p[c]));
        }
        value.Free();
    }

    // Writes the vector into the parameter block at the host's current
    // time; every edit of a component ends here.
    virtual void WriteToParamBlock(const typename Frame::Point& value) { this->WriteParamValue(value, value); }

protected:
    explicit FloatVectorSliderWidget(const VectorWidgetNames& names)
        : Frame(names)
    {
        for (QDoubleSpinBox* spin : this->spins_) {
            spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
            spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        }
    }

    // A slider of component c moved to position p.
    void SliderChanged(std::size_t c, int p)
    {
        if (this->IsUpdating() || this->VectorInput() == nullptr) {
            return;
        }
        const float v = static_cast<float>(p) * 0.01f;
        Vector u = this->VectorInput()->value();
        u[static_cast<unsigned>(c)] = v;
        this->StoreValue(u);
        {
            QSignalBlocker blocker(this->spins_[c]);
            ShowInSpin(c, v);
        }
        Finish(u);
    }

    // The user finished editing the spin box of component c (Return or
    // focus out).
    void SpinChanged(std::size_t c)
    {
        const auto* desc = this->Desc();
        if (this->IsUpdating() || desc == nullptr) {
            return;
        }
        const auto i = static_cast<unsigned>(c);
        const double shown = this->spins_[c]->value();
        // A spin box left as the widget filled it shows the component
        // rounded to two decimals: the input's own component is meant. A
        // typed value beyond single precision keeps the largest finite
        // float instead of turning infinite.
        constexpr double kLargestFloat = std::numeric_limits<float>::max();
        float v = shown == shownInSpin_[c] ? this->VectorInput()->value()[i]
                                           : static_cast<float>(std::clamp(shown, -kLargestFloat, kLargestFloat));
        {
            QSignalBlocker blocker(this->sliders_[c]);
            if (desc->clamp) {
                v = std::max(std::min(v, desc->maximum[i]), desc->minimum[i]);
            } else {
                this->sliders_[c]->setMaximum(BaseInputController::FloatSliderPosition(std::max(desc->maximum[i], v)));
                this->sliders_[c]->setMinimum(BaseInputController::FloatSliderPosition(std::min(desc->minimum[i], v)));
            }
        }
        {
            QSignalBlocker blocker(this->spins_[c]);
            ShowInSpin(c, v);
        }
        Vector u = this->VectorInput()->value();
        u[i] = v;
        this->StoreValue(u);
        {
            QSignalBlocker blocker(this->sliders_[c]);
            this->sliders_[c]->setValue(BaseInputController::FloatSliderPosition(v));
        }
        Finish(u);
    }

    // Reset button `index`: that component goes back to its default, the
    // others keep the input's values.
    void ResetComponent(int index)
    {
        const auto* desc = this->Desc();
        if (desc == nullptr || index < 0 || index >= static_cast<int>(N)) {
            return;
        }
        const auto i = static_cast<unsigned>(index);
        Vector u = this->VectorInput()->value();
        const float d = desc->defaultValue[i];
        u[i] = d;
        {
            BaseInputController::UpdatingScope updating(*this);
            this->sliderList_.at(index)->setValue(BaseInputController::FloatSliderPosition(d));
            ShowInSpin(static_cast<std::size_t>(index), d);
        }
        this->StoreValue(u);
        Finish(u);
    }

private:
    // Puts v into spin box c and remembers what the spin box then shows.
    void ShowInSpin(std::size_t c, float v)
    {
        this->spins_[c]->setValue(static_cast<double>(v));
        shownInSpin_[c] = this->spins_[c]->value();
    }

    void Finish(const Vector& u)
    {
        std::array<float, N> components {};
        for (std::size_t c = 0; c < N; ++c) {
            components[c] = u[static_cast<unsigned>(c)];
        }
        WriteToParamBlock(HostPoint<N>::Make(components));
        this->NotifyOwner();
    }

    // What each spin box showed when the widget last filled it.
    std::array<double, N> shownInSpin_ {};
};

} // namespace Zel::Max::UI::Widgets
