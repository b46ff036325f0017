// The base of a Qt panel that shows a parameter block in a rollup. After the
// QWidget operations it declares five parameter-block operations, in this
// slot order; the host calls UpdateUI when the block's rollup is told to
// redraw (the master dialog's SetTime and ReloadDialog, ClassDesc2::
// InvalidateUI) and never calls AcceptParamBlock itself: the class
// descriptor that made the panel hands it its block.
#pragma once

#include "../maxtypes.h"

#include <QWidget>

class ReferenceMaker;
class IParamBlock2;
using ParamID = short;

namespace MaxSDK {

class MAXSDK_API QMaxParamBlockWidget : public QWidget {
    Q_OBJECT

public:
    explicit QMaxParamBlockWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QMaxParamBlockWidget() override;

    // The block this panel shows, with the object that owns it.
    virtual void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) = 0;
    // One parameter (at a table index) changed.
    virtual void UpdateParameterUI(TimeValue t, ParamID id, int tabIndex) = 0;
    // Redraw everything at time t.
    virtual void UpdateUI(TimeValue t) = 0;
    // Read the shown values from the block at time t.
    virtual void RefreshFromParamBlock(TimeValue t) = 0;
    // The block is going away.
    virtual void ParamBlockReleased() = 0;
};

} // namespace MaxSDK
