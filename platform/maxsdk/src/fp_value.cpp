/*
 * Holds one value of varying type. The type field is the parameter type the caller gave, while
 * kind_ says which member is in use and thus what Free must delete. Each Load first frees the old
 * value, then sets both and stores the new one; numbers sit in place, points, colours and texts
 * are copied to the heap, and object pointers are only borrowed.
 */
#include <ifnpub.h>

FPValue::FPValue(const FPValue& other) : ptr(nullptr) { *this = other; }

FPValue& FPValue::operator=(const FPValue& other)
{
    // Without this check, Free would delete the very value that is to be copied.
    if (this == &other) {
        return *this;
    }
    Free();
    type = other.type;
    kind_ = other.kind_;
    // Owned values get a deep copy, since sharing the pointer would make both objects delete it.
    switch (other.kind_) {
    case Kind::None: ptr = nullptr; break;
    case Kind::Float: f = other.f; break;
    case Kind::Int: i = other.i; break;
    case Kind::Point2: p2 = new Point2(*other.p2); break;
    case Kind::Point3: p = new Point3(*other.p); break;
    case Kind::Point4: p4 = new Point4(*other.p4); break;
    case Kind::Color: clr = new Color(*other.clr); break;
    case Kind::AColor: aclr = new AColor(*other.aclr); break;
    case Kind::Text: tstr = new MSTR(*other.tstr); break;
    case Kind::TextTab: tstr_tab = new std::vector<MSTR>(*other.tstr_tab); break;
    case Kind::Object: ptr = other.ptr; break;
    }
    return *this;
}

void FPValue::Free()
{
    switch (kind_) {
    case Kind::Point2: delete p2; break;
    case Kind::Point3: delete p; break;
    case Kind::Point4: delete p4; break;
    case Kind::Color: delete clr; break;
    case Kind::AColor: delete aclr; break;
    case Kind::Text: delete tstr; break;
    case Kind::TextTab: delete tstr_tab; break;
    // Float, Int, Object and None own nothing; a referenced target or texmap is left alone.
    default: break;
    }
    // Resetting the kind makes a second Free harmless.
    kind_ = Kind::None;
    type = TYPE_VOID;
    ptr = nullptr;
}

void FPValue::Load(ParamType2 t, float value)
{
    Free();
    // The type is stored as given, without a check against the kind, so the caller must pass one
    // that fits.
    type = t;
    kind_ = Kind::Float;
    f = value;
}

void FPValue::Load(ParamType2 t, int value)
{
    Free();
    type = t;
    kind_ = Kind::Int;
    i = value;
}

void FPValue::Load(ParamType2 t, const Point2& value)
{
    Free();
    type = t;
    kind_ = Kind::Point2;
    p2 = new Point2(value);
}

void FPValue::Load(ParamType2 t, const Point3& value)
{
    Free();
    type = t;
    kind_ = Kind::Point3;
    p = new Point3(value);
}

void FPValue::Load(ParamType2 t, const Point4& value)
{
    Free();
    type = t;
    kind_ = Kind::Point4;
    p4 = new Point4(value);
}

void FPValue::Load(ParamType2 t, const Color& value)
{
    Free();
    type = t;
    kind_ = Kind::Color;
    clr = new Color(value);
}

void FPValue::Load(ParamType2 t, const AColor& value)
{
    Free();
    type = t;
    kind_ = Kind::AColor;
    aclr = new AColor(value);
}

void FPValue::Load(ParamType2 t, const MCHAR* text)
{
    Free();
    type = t;
    kind_ = Kind::Text;
    tstr = new MSTR(text);
}

void FPValue::Load(ParamType2 t, const std::vector<MSTR>& texts)
{
    Free();
    type = t;
    kind_ = Kind::TextTab;
    tstr_tab = new std::vector<MSTR>(texts);
}

void FPValue::Load(ParamType2 t, ReferenceTarget* target)
{
    Free();
    type = t;
    kind_ = Kind::Object;
    r = target;
}

void FPValue::LoadTexmap(ParamType2 t, Texmap* texmap)
{
    Free();
    type = t;
    kind_ = Kind::Object;
    tex = texmap;
}
