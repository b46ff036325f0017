/*
 * Creates the default controllers, each a LinearKeyController for one value type, built with the
 * superclass id of that type.
 */
#include <control.h>

Control* NewDefaultFloatController() { return new LinearKeyController<float>(CTRL_FLOAT_CLASS_ID); }
Control* NewDefaultPoint2Controller() { return new LinearKeyController<Point2>(CTRL_POINT2_CLASS_ID); }
Control* NewDefaultPoint3Controller() { return new LinearKeyController<Point3>(CTRL_POINT3_CLASS_ID); }
Control* NewDefaultPoint4Controller() { return new LinearKeyController<Point4>(CTRL_POINT4_CLASS_ID); }
Control* NewDefaultFRGBAController() { return new LinearKeyController<AColor>(CTRL_FRGBA_CLASS_ID); }

Control* NewDefaultController(SClass_ID superClass)
{
    // Each case must lead to the factory that uses the same id, so that the controller's value
    // type fits the superclass asked for.
    switch (superClass) {
    case CTRL_FLOAT_CLASS_ID: return NewDefaultFloatController();
    case CTRL_POINT2_CLASS_ID: return NewDefaultPoint2Controller();
    case CTRL_POINT3_CLASS_ID: return NewDefaultPoint3Controller();
    case CTRL_POINT4_CLASS_ID: return NewDefaultPoint4Controller();
    case CTRL_FRGBA_CLASS_ID: return NewDefaultFRGBAController();
    default: return nullptr;
    }
}
