// What every input widget of a graph texture map shares: the binding to one
// framework input instance and to its parameter in the run-time parameter
// block, and the three roads by which a value changes:
//   1. an edit in the widget: input, other controls, parameter block (at the
//      host's current time, through the parameter's controller when it has
//      one), then NotifyOwner (visibility and a render);
//   2. the block changed (animation, undo, host): RefreshFromHost reads the
//      parameter, applies it to the input and shows it with the updating
//      flag raised, writing nothing back;
//   3. a script value: SetFromValue checks its type, then applies it like an
//      edit.
// While the flag is raised (the widget putting values into its own
// controls) WriteToParamBlock writes nothing, so a widget never writes back
// what it has just read. Main thread only.
#pragma once

#include <Animatable.h>
#include <control.h>
#include <ifnpub.h>
#include <iparamb2.h>

#include <atomic>

namespace Korvane {
class InputInstanceBase;
}

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::UI::Widgets {

class BaseInputController {
public:
    // The widgets pass null: the input is set by BindInput.
    explicit BaseInputController(Korvane::InputInstanceBase* input);
    // Drops the controller from its owner's widget list.
    virtual ~BaseInputController();
    BaseInputController(const BaseInputController&) = delete;
    BaseInputController& operator=(const BaseInputController&) = delete;

    // The first binding stores the input and finds the owner through the
    // anim handle its graph instance carries; a later one changes nothing.
    // Every widget runs this first, then names and fills its controls.
    virtual void BindInput(Korvane::InputInstanceBase* input);
    // Road 3.
    virtual void SetFromValue(const FPValue& value) = 0;
    // Road 2: the widget's RefreshFromParamBlock at that time.
    virtual void RefreshFromHost(TimeValue t) = 0;
    // Shows or hides every control (label, editors, reset button); the
    // widget itself stays.
    virtual void SetControlsVisible(bool visible) = 0;
    // The block and the parameter's id; the index follows from the id.
    virtual void SetParamBlock(IParamBlock2* block, ParamID id);

    Korvane::InputInstanceBase* GetInput() const { return input_; }
    Animatable* GetOwnerNode() const { return owner_; }
    IParamBlock2* GetParamBlock() const { return paramBlock_; }
    ParamID GetParamID() const { return paramId_; }
    int GetParamIndex() const { return paramIndex_; }
    bool IsUpdating() const { return updating_.load(std::memory_order_relaxed); }

    // With an owner: its widgets' visibility again, then a render of its
    // current graph. Without one nothing.
    void NotifyOwner();

    // x rounded to an integer (halves and values less than 0.0001 below a
    // half upwards), then limited to [low, high]; for showing a controller's
    // float on an integer slider.
    static float RoundToSliderInt(float x, int low, int high);
    // x truncated towards zero, saturated to the 32-bit range (NaN gives
    // 0): a slider position for any value.
    static int TruncToSliderInt(float x);
    // The position of v on a float slider of hundredths: trunc(v * 100),
    // except that a value a position stands for shows at that position
    // (13 * 0.01f times 100 truncates to 12, and a refresh after the slider
    // moved to 13 would move it back).
    static int FloatSliderPosition(float v);

protected:
    // Raises the updating flag for its lifetime (atomic exchanges).
    class UpdatingScope {
    public:
        explicit UpdatingScope(BaseInputController& controller) : controller_(controller)
        {
            controller_.updating_.exchange(true);
        }
        ~UpdatingScope() { controller_.updating_.exchange(false); }
        UpdatingScope(const UpdatingScope&) = delete;
        UpdatingScope& operator=(const UpdatingScope&) = delete;

    private:
        BaseInputController& controller_;
    };

    Nodes::GraphNode* OwnerGraphNode() const;
    // The parameter's animation controller (table index 0), null when none.
    Control* GetController() const;

    // The body of every WriteToParamBlock: at the host's current time, the
    // controller receives controllerValue, else the block blockValue.
    // Nothing while the updating flag is raised or without a block.
    template <class C, class B>
    void WriteParamValue(C controllerValue, const B& blockValue)
    {
        TimeValue t = CurrentTime();
        Control* control = GetController();
        if (IsUpdating() || paramBlock_ == nullptr) {
            return;
        }
        if (control != nullptr) {
            control->SetValue(t, &controllerValue, 1, CTRL_ABSOLUTE);
        } else {
            paramBlock_->SetValue(paramId_, t, blockValue, 0);
        }
    }

    // The first steps of every RefreshFromParamBlock: the value at t from
    // the controller (as C) or else the block (as B); `fromController` says
    // which; the caller's variables keep their values when neither exists.
    template <class C, class B>
    void ReadParamValue(TimeValue t, C& controllerValue, B& blockValue, bool& fromController) const
    {
        Interval valid(TIME_NegInfinity, TIME_NegInfinity);
        Control* control = GetController();
        fromController = control != nullptr;
        if (control != nullptr) {
            control->GetValue(t, &controllerValue, valid, CTRL_ABSOLUTE);
        } else if (paramBlock_ != nullptr) {
            paramBlock_->GetValue(paramId_, t, blockValue, valid, 0);
        }
    }

    // Hands a type-mismatch text to the running script's output.
    static void ReportMismatch(const MCHAR* text);
    static TimeValue CurrentTime();

private:
    Animatable* owner_ = nullptr;
    Korvane::InputInstanceBase* input_;
    IParamBlock2* paramBlock_ = nullptr;
    ParamID paramId_ = 0;
    int paramIndex_ = -1;
    std::atomic<bool> updating_ {false};

    friend class UpdatingScope;
};

} // namespace Zel::Max::UI::Widgets
