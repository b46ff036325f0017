// The integer vector input widgets (two to four components): per component a
// slider and a spin box that both hold the component itself. The host keeps
// the vector as a point of floats: components go out converted to floats
// and come back truncated (script values) or rounded (values read from the
// parameter block). With the description's clamp flag the spin boxes are
// limited to the components' ranges; without it they take any 32-bit value
// and the slider's range widens to each change. Int2SliderWidget,
// Int3SliderWidget and Int4SliderWidget are this template with their slots.
#pragma once

#include "plugin/ui/vector_slider_frame.h"

#include "plugin/nodes/graph_node_param_manager.h"

#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace Zel::Max::UI::Widgets {

template <std::size_t N> class IntVectorSliderWidget : public VectorSliderFrame<QSpinBox, int, N> {
    using Frame = VectorSliderFrame<QSpinBox, int, N>;

public:
    using typename Frame::Vector;
    using Components = std::array<int, N>;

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
            this->spins_[c]->setSingleStep(1);
            this->sliders_[c]->setMaximum(desc->maximum[i]);
            this->sliders_[c]->setMinimum(desc->minimum[i]);
            this->spins_[c]->setMaximum(desc->clamp ? desc->maximum[i] : std::numeric_limits<int>::max());
            this->spins_[c]->setMinimum(desc->clamp ? desc->minimum[i] : std::numeric_limits<int>::min());
            this->sliders_[c]->setValue(value[i]);
            this->spins_[c]->setValue(value[i]);
        }
    }

    void SetFromValue(const FPValue& value) override
    {
        std::array<float, N> p {};
        if (!this->TakeScriptPoint(value, p)) {
            return;
        }
        Components k {};
        for (std::size_t c = 0; c < N; ++c) {
            k[c] = BaseInputController::TruncToSliderInt(p[c]);
        }
        Nodes::GraphNodeParamManager::ApplyFPValueToInput(this->GetInput(), value);
        {
            BaseInputController::UpdatingScope updating(*this);
            for (std::size_t c = 0; c < N; ++c) {
                this->sliders_[c]->setValue(k[c]);
            }
            for (std::size_t c = 0; c < N; ++c) {
                this->spins_[c]->setValue(k[c]);
            }
        }
        WriteToParamBlock(k);
        this->NotifyOwner();
    }

    // Each component read is rounded to an integer and applied to the input
    // as it is; only the slider, which cannot show more, keeps to its range.
    void RefreshFromParamBlock(TimeValue t) override
    {
        const std::array<float, N> p = this->ReadPoint(t);
        std::array<float, N> rounded {};
        for (std::size_t c = 0; c < N; ++c) {
            rounded[c] = BaseInputController::RoundToSliderInt(
                p[c], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        }
        FPValue value;
        value.Load(HostPoint<N>::kParamType, HostPoint<N>::Make(rounded));
        Nodes::GraphNodeParamManager::ApplyFPValueToInput(this->GetInput(), value);
        BaseInputController::UpdatingScope updating(*this);
        for (std::size_t c = 0; c < N; ++c) {
            const int k = BaseInputController::TruncToSliderInt(rounded[c]);
            this->spins_[c]->setValue(k);
            this->sliders_[c]->setValue(k);
        }
        value.Free();
    }

    // The components as floats at the host's current time.
    virtual void WriteToParamBlock(const Components& value)
    {
        std::array<float, N> components {};
        for (std::size_t c = 0; c < N; ++c) {
            components[c] = static_cast<float>(value[c]);
        }
        this->WritePoint(components);
    }

protected:
    explicit IntVectorSliderWidget(const VectorWidgetNames& names)
        : Frame(names)
    {
        this->sliders_[0]->setContextMenuPolicy(Qt::PreventContextMenu);
        for (SliderEditWidget* slider : this->sliders_) {
            slider->setPageStep(1);
        }
    }

    // The slider of component c moved to p.
    void SliderChanged(std::size_t c, int p)
    {
        if (this->IsUpdating() || this->VectorInput() == nullptr) {
            return;
        }
        Vector u = this->VectorInput()->value();
        u[static_cast<unsigned>(c)] = p;
        this->StoreValue(u);
        {
            QSignalBlocker blocker(this->spins_[c]);
            this->spins_[c]->setValue(p);
        }
        Finish(u);
    }

    // Spin box c changed to v (every change, typed or stepped).
    void SpinChanged(std::size_t c, int v)
    {
        const auto* desc = this->Desc();
        if (this->IsUpdating() || desc == nullptr) {
            return;
        }
        const auto i = static_cast<unsigned>(c);
        QSignalBlocker blocker(this->sliders_[c]);
        if (!desc->clamp) {
            this->sliders_[c]->setMaximum(std::max(desc->maximum[i], v));
            this->sliders_[c]->setMinimum(std::min(desc->minimum[i], v));
        }
        Vector u = this->VectorInput()->value();
        u[i] = v;
        this->StoreValue(u);
        this->sliders_[c]->setValue(v);
        blocker.unblock();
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
        const int d = desc->defaultValue[i];
        u[i] = d;
        {
            BaseInputController::UpdatingScope updating(*this);
            this->sliderList_.at(index)->setValue(d);
            this->spinList_.at(index)->setValue(d);
        }
        this->StoreValue(u);
        Finish(u);
    }

private:
    void Finish(const Vector& u)
    {
        Components components {};
        for (std::size_t c = 0; c < N; ++c) {
            components[c] = u[static_cast<unsigned>(c)];
        }
        WriteToParamBlock(components);
        this->NotifyOwner();
    }
};

} // namespace Zel::Max::UI::Widgets
