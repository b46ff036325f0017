/*
 * Holds the parameter values of a plug-in object as laid out by a descriptor, with typed access to
 * values, controllers and references. params_ has one list of entries per parameter, in descriptor
 * order, and syncParams extends it when the descriptor has grown. The GetValue and SetValue
 * overloads check and convert types, then go through readValue and writeValue, where controllers
 * and accessors take part. The lists laid end to end also number the references, so resizing a
 * table moves the slots after it. Save and Load store values under parameter ids, which lets Load
 * match them to a current or rebuilt descriptor.
 */
#include <iparamb2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Returns a new[] copy, terminator included, that the caller must release with delete[]. Null
// stays null, so a missing text and an empty one remain distinct.
MCHAR* copyText(const MCHAR* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = std::char_traits<char16_t>::length(text);
    auto* copy = new MCHAR[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(MCHAR));
    return copy;
}

} // namespace

void PB2Value::ReplaceString(const MCHAR* text)
{
    // Copies before freeing, so text may point into the old s. The old s must be null or come from
    // new[].
    MCHAR* copy = copyText(text);
    delete[] s;
    s = copy;
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner)
{
    return desc != nullptr ? new IParamBlock2(desc, owner) : nullptr;
}

IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner)
{
    syncParams();
}

IParamBlock2::~IParamBlock2()
{
    // A map outliving its block can no longer reach the descriptor when it
    // deletes its user procedure: the descriptor forgets the procedure now,
    // so the next dialog made from it does not get a deleted one.
    for (const auto& entry : maps_) {
        if (ParamMap2UserDlgProc* proc = entry.second->GetUserDlgProc(); proc != nullptr && desc_ != nullptr) {
            desc_->ForgetUserDlgProc(proc);
        }
        // Cuts the back link, so a map that lives longer than the block does not keep a pointer to
        // it.
        entry.second->block_ = nullptr;
    }
}

IParamMap2* IParamBlock2::GetMap(MapID id) const
{
    for (const auto& entry : maps_) {
        if (entry.first == id) {
            return entry.second;
        }
    }
    return nullptr;
}

void IParamBlock2::SetMap(IParamMap2* map, MapID id)
{
    // Keeps at most one map per id: the old entry goes first, then the new one is added. A null
    // map just removes the entry. The replaced map is not deleted here, and the loop must stop
    // after erase because the iterator is no longer valid.
    for (auto entry = maps_.begin(); entry != maps_.end(); ++entry) {
        if (entry->first == id) {
            maps_.erase(entry);
            break;
        }
    }
    if (map != nullptr) {
        maps_.emplace_back(id, map);
    }
}

// Brings the value lists in line with the descriptor: a parameter added to
// the descriptor after the block was made gets its default.
void IParamBlock2::syncParams()
{
    if (desc_ == nullptr) {
        return;
    }
    // The size of params_ is also the index of the next parameter to add: with 3 lists and a count
    // of 5, indexes 3 and 4 are filled in. Existing lists are left alone. A table starts empty,
    // while a plain parameter gets one entry.
    while (params_.size() < static_cast<std::size_t>(desc_->Count())) {
        const ParamDef* def = desc_->GetParamDefByIndex(static_cast<int>(params_.size()));
        std::vector<Entry> entries(is_tab(def->type) ? 0 : 1);
        for (Entry& e : entries) {
            e.value = def->def;
        }
        params_.push_back(std::move(entries));
    }
}

void IParamBlock2::SetDesc(ParamBlockDesc2* desc)
{
    // A null descriptor is ignored, so a block that has a descriptor keeps one. Existing lists
    // stay at their indexes and are not matched by id, so the new descriptor must begin with the
    // same parameters in the same order.
    if (desc != nullptr && desc != desc_) {
        desc_ = desc;
        syncParams();
    }
}

int IParamBlock2::IDtoIndex(ParamID id) const { return desc_ != nullptr ? desc_->IDtoIndex(id) : -1; }
ParamID IParamBlock2::IndextoID(int index) const { return desc_ != nullptr ? desc_->IndextoID(index) : -1; }

ParamDef* IParamBlock2::GetParamDef(ParamID id) const
{
    return desc_ != nullptr ? desc_->GetParamDefByIndex(desc_->IDtoIndex(id)) : nullptr;
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const
{
    const ParamDef* def = GetParamDef(id);
    return def != nullptr ? def->type : TYPE_UNSPECIFIED;
}

int IParamBlock2::NumParams()
{
    syncParams();
    return static_cast<int>(params_.size());
}

// Gives null for an unknown id or an index outside the list. The pointer leads into a vector, so
// it must be fetched again after anything that may resize the list or extend the block.
IParamBlock2::Entry* IParamBlock2::entry(ParamID id, int tabIndex)
{
    syncParams();
    int index = IDtoIndex(id);
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size() || tabIndex < 0 ||
        static_cast<std::size_t>(tabIndex) >= params_[static_cast<std::size_t>(index)].size()) {
        return nullptr;
    }
    return &params_[static_cast<std::size_t>(index)][static_cast<std::size_t>(tabIndex)];
}

// Turns a parameter and table index into a reference number by adding up the sizes of the lists
// before it. With lists of 1, 3 and 1 entries, index 2 of the second parameter is slot 1 + 2 = 3,
// and the third parameter is slot 4. An unknown id or an index outside the list gives -1.
int IParamBlock2::slotOf(ParamID id, int tabIndex)
{
    syncParams();
    int index = IDtoIndex(id);
    if (index < 0) {
        return -1;
    }
    int slot = 0;
    for (int i = 0; i < index; ++i) {
        slot += static_cast<int>(params_[static_cast<std::size_t>(i)].size());
    }
    return tabIndex >= 0 && static_cast<std::size_t>(tabIndex) < params_[static_cast<std::size_t>(index)].size() ? slot + tabIndex : -1;
}

int IParamBlock2::Count(ParamID id)
{
    syncParams();
    int index = IDtoIndex(id);
    return index < 0 ? 0 : static_cast<int>(params_[static_cast<std::size_t>(index)].size());
}

void IParamBlock2::SetCount(ParamID id, int count)
{
    int index = IDtoIndex(id);
    if (index < 0 || count < 0 || !is_tab(GetParameterType(id))) {
        return;
    }
    auto& entries = params_[static_cast<std::size_t>(index)];
    // Shrinks from the end, so the remaining entries of this table keep their slots. The reference
    // is dropped before pop_back because slotOf and SetReference both need the entry to exist.
    // Going from 5 to 3 removes index 4, then 3.
    while (static_cast<int>(entries.size()) > count) {
        int slot = slotOf(id, static_cast<int>(entries.size()) - 1);
        ReplaceReference(slot, nullptr);
        entries.pop_back();
    }
    const ParamDef* def = GetParamDef(id);
    while (static_cast<int>(entries.size()) < count) {
        // New entries start with the descriptor's default and no controller or reference.
        Entry e;
        e.value = def->def;
        entries.push_back(e);
    }
}

int IParamBlock2::NumRefs()
{
    syncParams();
    int count = 0;
    for (const auto& entries : params_) {
        count += static_cast<int>(entries.size());
    }
    return count;
}

// Reverses slotOf by taking list sizes off i until it falls inside a list. With sizes 1, 3 and 1,
// slot 3 becomes 3 - 1 = 2, the last entry of the second list. A negative i stops at the first
// list and gives null; one past the end also gives null.
RefTargetHandle IParamBlock2::GetReference(int i)
{
    syncParams();
    for (auto& entries : params_) {
        if (i < static_cast<int>(entries.size())) {
            return i >= 0 ? entries[static_cast<std::size_t>(i)].target : nullptr;
        }
        i -= static_cast<int>(entries.size());
    }
    return nullptr;
}

// Walks the lists as GetReference does and just stores the pointer. Other code here changes
// targets through ReplaceReference, which keeps the dependency records in step. A slot out of
// range is ignored.
void IParamBlock2::SetReference(int i, RefTargetHandle target)
{
    syncParams();
    for (auto& entries : params_) {
        if (i < static_cast<int>(entries.size())) {
            if (i >= 0) {
                entries[static_cast<std::size_t>(i)].target = target;
            }
            return;
        }
        i -= static_cast<int>(entries.size());
    }
}

RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool)
{
    if (message != REFMSG_CHANGE) {
        return REF_SUCCEED;
    }
    // A controller or referenced object changed: name its parameter.
    syncParams();
    for (std::size_t p = 0; p < params_.size(); ++p) {
        for (std::size_t k = 0; k < params_[p].size(); ++k) {
            // The first match wins, so a target used by several entries is reported under the
            // earliest one. params_ has lists only when there is a descriptor, which is why desc_
            // is used without a null test.
            if (params_[p][k].target == target) {
                lastNotifyId_ = desc_->IndextoID(static_cast<int>(p));
                lastNotifyTab_ = static_cast<int>(k);
                return REF_SUCCEED;
            }
        }
    }
    return REF_SUCCEED;
}

SClass_ID IParamBlock2::GetAnimParamControlType(ParamID id) const
{
    // Integers and booleans share the float controller class, so their values are converted on the
    // way in and out. A result of 0 means the type has no controller class.
    switch (base_type(GetParameterType(id))) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
    case TYPE_INT:
    case TYPE_BOOL:
        return CTRL_FLOAT_CLASS_ID;
    case TYPE_POINT3:
    case TYPE_RGBA:
    case TYPE_HSV:
        return CTRL_POINT3_CLASS_ID;
    case TYPE_POINT4:
        return CTRL_POINT4_CLASS_ID;
    case TYPE_FRGBA:
        return CTRL_FRGBA_CLASS_ID;
    case TYPE_POINT2:
        return CTRL_POINT2_CLASS_ID;
    default:
        return 0;
    }
}

Control* IParamBlock2::GetControllerByID(ParamID id, int tabIndex)
{
    Entry* e = entry(id, tabIndex);
    // In a reference parameter the same target field holds the referenced object, so the type is
    // tested before target is taken for a controller.
    if (e == nullptr || !is_animatable_type(base_type(GetParameterType(id)))) {
        return nullptr;
    }
    return dynamic_cast<Control*>(e->target);
}

Control* IParamBlock2::GetControllerByIndex(int index, int tabIndex)
{
    if (desc_ == nullptr || index < 0 || index >= desc_->Count()) {
        return nullptr;
    }
    return GetControllerByID(desc_->IndextoID(index), tabIndex);
}

void IParamBlock2::SetControllerByID(ParamID id, int tabIndex, Control* control, bool preserveFrame0Value)
{
    Entry* e = entry(id, tabIndex);
    ParamType2 type = base_type(GetParameterType(id));
    if (e == nullptr || !is_animatable_type(type)) {
        return;
    }
    // The value at frame 0 has to be read before the reference is replaced, while the old
    // controller is still attached. Without an old controller the stored value is used.
    if (control != nullptr && preserveFrame0Value) {
        Interval valid = FOREVER;
        Point2 p2 {};
        Point3 p3 {};
        Point4 p4 {};
        float f = 0;
        if (Control* old = dynamic_cast<Control*>(e->target)) {
            // the value at frame 0 as the old controller gives it
            if (is_float_type(type) || is_int_type(type)) old->GetValue(0, &f, valid);
            else if (is_point3_type(type)) old->GetValue(0, &p3, valid);
            else if (type == TYPE_POINT2) old->GetValue(0, &p2, valid);
            else if (type == TYPE_FRGBA) { AColor c; old->GetValue(0, &c, valid); p4 = Point4(c.r, c.g, c.b, c.a); }
            else old->GetValue(0, &p4, valid);
        } else {
            // The new controller works in floats, so an integer is converted here; the vector
            // fields are copied whatever the type, and the type then selects which one is passed
            // on.
            f = is_int_type(type) ? static_cast<float>(e->value.i) : e->value.f;
            p2 = e->value.p2;
            p3 = e->value.p3;
            p4 = e->value.p4;
        }
        // A controller that already has keys keeps its own animation; the old value is put only
        // into one without keys.
        if (control->NumKeys() == 0) {
            if (is_float_type(type) || is_int_type(type)) control->SetValue(0, &f);
            else if (is_point3_type(type)) control->SetValue(0, &p3);
            else if (type == TYPE_POINT2) control->SetValue(0, &p2);
            else if (type == TYPE_FRGBA) { AColor c(p4.x, p4.y, p4.z, p4.w); control->SetValue(0, &c); }
            else control->SetValue(0, &p4);
        }
    }
    // A null control detaches the old one, after which reads fall back to the value stored in the
    // entry.
    ReplaceReference(slotOf(id, tabIndex), control);
}

// An integer parameter's value from its float controller: the nearest
// integer, saturated to the 32-bit range (NaN gives 0).
static int RoundControllerFloat(float f)
{
    // NaN has to be caught first: comparisons with it are false, so the clamp below cannot be
    // relied on, and converting it to int is undefined.
    if (std::isnan(f)) {
        return 0;
    }
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. The clamp is done in double because float cannot hold 2147483647 exactly; an input of 3e9
    // ends as 2147483647.
    double r = std::nearbyint(static_cast<double>(f));
    r = std::min(std::max(r, -2147483648.0), 2147483647.0);
    return static_cast<int>(r);
}

// Reads the stored or animated value into out (pointing at the caller's
// temporaries), then lets the accessor see it.
BOOL IParamBlock2::readValue(ParamID id, TimeValue t, int tabIndex, Interval& valid, PB2Value& out, Point2& p2, Point3& p3,
                             Point4& p4, AColor& c)
{
    Entry* e = entry(id, tabIndex);
    ParamDef* def = GetParamDef(id);
    if (e == nullptr || def == nullptr) {
        return FALSE;
    }
    ParamType2 type = base_type(def->type);
    // A controller, when present, overrides the stored value and gets valid to narrow. A stored
    // value does not change with time, so it leaves valid untouched.
    auto* control = is_animatable_type(type) ? dynamic_cast<Control*>(e->target) : nullptr;
    if (is_float_type(type)) {
        out.f = e->value.f;
        if (control) control->GetValue(t, &out.f, valid);
    } else if (is_int_type(type)) {
        out.i = e->value.i;
        if (control) {
            float f = 0;
            control->GetValue(t, &f, valid);
            out.i = RoundControllerFloat(f);
        }
    } else if (type == TYPE_POINT2) {
        // Vectors and colours are returned by pointer, so out can be used only while the caller's
        // temporaries exist.
        p2 = e->value.p2;
        if (control) control->GetValue(t, &p2, valid);
        out.p2 = &p2;
    } else if (is_point3_type(type)) {
        p3 = e->value.p3;
        if (control) control->GetValue(t, &p3, valid);
        out.p = &p3;
    } else if (type == TYPE_FRGBA) {
        c = AColor(e->value.p4.x, e->value.p4.y, e->value.p4.z, e->value.p4.w);
        if (control) control->GetValue(t, &c, valid);
        out.c = &c;
    } else if (type == TYPE_POINT4) {
        p4 = e->value.p4;
        if (control) control->GetValue(t, &p4, valid);
        out.p4 = &p4;
    } else if (is_string_type(type)) {
        // The accessor may replace this text, so it gets a heap copy and not the stored string.
        // The caller must free whatever out.s holds afterwards.
        out.s = copyText(e->value.s.data());
    } else if (is_ref_type(type)) {
        out.r = e->target;
    } else {
        return FALSE;
    }
    // Runs last so that the accessor sees the finished value and can change what the caller
    // receives. It is not called when the read has failed.
    if (def->accessor != nullptr) {
        def->accessor->Get(out, owner_, id, tabIndex, t, valid);
    }
    return TRUE;
}

// Runs PreSet and Set, stores, runs PostSet and tells the dependents.
BOOL IParamBlock2::writeValue(ParamID id, TimeValue t, int tabIndex, PB2Value& value)
{
    Entry* e = entry(id, tabIndex);
    ParamDef* def = GetParamDef(id);
    if (e == nullptr || def == nullptr) {
        return FALSE;
    }
    PBAccessor* accessor = def->accessor;
    // Both calls come before the store, so a change the accessor makes to value is what gets
    // stored.
    if (accessor != nullptr) {
        accessor->PreSet(value, owner_, id, tabIndex, t);
        accessor->Set(value, owner_, id, tabIndex, t);
    }
    ParamType2 type = base_type(def->type);
    e = entry(id, tabIndex); // the accessor may have changed the block
    if (e == nullptr) {
        return FALSE;
    }
    // With a controller the value goes to it at time t and the stored one stays as it was. Without
    // a controller the stored value is replaced, which affects all times.
    auto* control = is_animatable_type(type) ? dynamic_cast<Control*>(e->target) : nullptr;
    if (is_float_type(type)) {
        control ? control->SetValue(t, &value.f) : void(e->value.f = value.f);
    } else if (is_int_type(type)) {
        // A float holds integers exactly up to 16777216, so an animated 16777217 reaches the
        // controller as 16777216. Without a controller the integer is stored unchanged.
        float f = static_cast<float>(value.i);
        control ? control->SetValue(t, &f) : void(e->value.i = value.i);
    } else if (type == TYPE_POINT2) {
        control ? control->SetValue(t, value.p2) : void(e->value.p2 = *value.p2);
    } else if (is_point3_type(type)) {
        control ? control->SetValue(t, value.p) : void(e->value.p3 = *value.p);
    } else if (type == TYPE_FRGBA) {
        control ? control->SetValue(t, value.c) : void(e->value.p4 = Point4(value.c->r, value.c->g, value.c->b, value.c->a));
    } else if (type == TYPE_POINT4) {
        control ? control->SetValue(t, value.p4) : void(e->value.p4 = *value.p4);
    } else if (is_string_type(type)) {
        // The entry takes its own copy, because the text in value is freed by SetValue once this
        // call returns.
        e->value.s = MSTR(value.s);
    } else if (is_ref_type(type)) {
        // The slot is worked out here, after the accessor calls, since they may have resized a
        // table and moved it.
        ReplaceReference(slotOf(id, tabIndex), value.r);
    } else {
        return FALSE;
    }
    if (accessor != nullptr) {
        accessor->PostSet(value, owner_, id, tabIndex, t);
    }
    // Set before the notification, so a dependent that asks which parameter changed finds this
    // one. PostSet has already run by then.
    lastNotifyId_ = id;
    lastNotifyTab_ = tabIndex;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
}

// Declares the locals the GetValue overloads pass to readValue. After the read, v may point at p2,
// p3, p4 or c, so the result must be copied out before the function returns.
#define QNT_READ_BEGIN                                                                                              \
    PB2Value v;                                                                                                     \
    Point2 p2 {};                                                                                                      \
    Point3 p3 {};                                                                                                      \
    Point4 p4 {};                                                                                                      \
    AColor c;                                                                                                       \
    ParamType2 type = base_type(GetParameterType(id));

// Accepts float and integer parameters. On a type mismatch or failed read it returns FALSE and
// leaves value unchanged, as the other overloads do.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!(is_float_type(type) || is_int_type(type)) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    value = is_float_type(type) ? v.f : static_cast<float>(v.i);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!(is_float_type(type) || is_int_type(type)) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    // A float parameter is cut towards zero, so 2.9 reads as 2. An integer parameter driven by a
    // controller is rounded in readValue instead, so 2.9 there gives 3.
    value = is_int_type(type) ? v.i : static_cast<int>(v.f);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point2& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (type != TYPE_POINT2 || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    value = *v.p2;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!(is_point3_type(type) || type == TYPE_FRGBA) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    // A colour with alpha can be read as three components; the alpha is dropped.
    value = type == TYPE_FRGBA ? Point3(v.c->r, v.c->g, v.c->b) : *v.p;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point4& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!is_point4_type(type) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    value = type == TYPE_FRGBA ? Point4(v.c->r, v.c->g, v.c->b, v.c->a) : *v.p4;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, AColor& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!(is_point4_type(type) || is_point3_type(type)) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    // A three-component parameter has no alpha of its own, so it reads as opaque.
    if (type == TYPE_FRGBA) value = *v.c;
    else if (type == TYPE_POINT4) value = AColor(v.p4->x, v.p4->y, v.p4->z, v.p4->w);
    else value = AColor(v.p->x, v.p->y, v.p->z, 1.0f);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!is_string_type(type) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    // The text stays valid until the block's next string read.
    lastRead_ = v.s != nullptr ? std::u16string(v.s) : std::u16string();
    // Frees the buffer left in v.s, whether it is the copy from readValue or a text the accessor
    // put there, once lastRead_ has its contents.
    delete[] v.s;
    value = lastRead_.c_str();
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& value, Interval& valid, int tabIndex)
{
    QNT_READ_BEGIN
    if (!is_ref_type(type) || !readValue(id, t, tabIndex, valid, v, p2, p3, p4, c)) return FALSE;
    value = v.r;
    return TRUE;
}

#undef QNT_READ_BEGIN

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float value, int tabIndex)
{
    ParamType2 type = base_type(GetParameterType(id));
    PB2Value v;
    // Storing into an integer parameter cuts the fraction: 2.9 becomes 2 and -2.9 becomes -2.
    if (is_float_type(type)) v.f = value;
    else if (is_int_type(type)) v.i = static_cast<int>(value);
    else return FALSE;
    return writeValue(id, t, tabIndex, v);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int value, int tabIndex)
{
    ParamType2 type = base_type(GetParameterType(id));
    PB2Value v;
    if (is_int_type(type)) v.i = value;
    else if (is_float_type(type)) v.f = static_cast<float>(value);
    else return FALSE;
    return writeValue(id, t, tabIndex, v);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point2& value, int tabIndex)
{
    if (base_type(GetParameterType(id)) != TYPE_POINT2) return FALSE;
    // PB2Value takes a pointer that is not const, so a local copy keeps an accessor's changes away
    // from the caller's value. The copy lives until writeValue has returned.
    Point2 copy = value;
    PB2Value v;
    v.p2 = &copy;
    return writeValue(id, t, tabIndex, v);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& value, int tabIndex)
{
    ParamType2 type = base_type(GetParameterType(id));
    Point3 copy = value;
    // Three components written to a colour with alpha make it opaque, whatever alpha it had
    // before.
    AColor colour(value.x, value.y, value.z, 1.0f);
    PB2Value v;
    if (is_point3_type(type)) v.p = &copy;
    else if (type == TYPE_FRGBA) v.c = &colour;
    else return FALSE;
    return writeValue(id, t, tabIndex, v);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& value, int tabIndex)
{
    ParamType2 type = base_type(GetParameterType(id));
    Point4 copy = value;
    AColor colour(value.x, value.y, value.z, value.w);
    PB2Value v;
    if (type == TYPE_POINT4) v.p4 = &copy;
    else if (type == TYPE_FRGBA) v.c = &colour;
    else return FALSE;
    return writeValue(id, t, tabIndex, v);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& value, int tabIndex)
{
    // The four-component form is tried first. Three-component parameters are refused there because
    // of their type and are written by the second call, without alpha. If a write to a
    // four-component parameter fails, the type test prevents a second attempt.
    return SetValue(id, t, Point4(value.r, value.g, value.b, value.a), tabIndex) ||
           (is_point3_type(base_type(GetParameterType(id))) && SetValue(id, t, Point3(value.r, value.g, value.b), tabIndex));
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* value, int tabIndex)
{
    if (!is_string_type(base_type(GetParameterType(id)))) return FALSE;
    PB2Value v;
    // A null value is stored as an empty string. The heap copy lets an accessor replace the text
    // through ReplaceString, which uses delete[]; the buffer freed below is whichever one v.s
    // holds at the end.
    v.s = copyText(value != nullptr ? value : u"");
    BOOL result = writeValue(id, t, tabIndex, v);
    delete[] v.s;
    return result;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* value, int tabIndex)
{
    if (!is_ref_type(base_type(GetParameterType(id)))) return FALSE;
    PB2Value v;
    // A null value is accepted and clears the reference.
    v.r = value;
    return writeValue(id, t, tabIndex, v);
}

// The short getters drop the status: an unknown id, a wrong type or a bad table index gives zero,
// just like a stored zero. Use GetValue where the difference matters.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex)
{
    float value = 0;
    Interval valid = FOREVER;
    GetValue(id, t, value, valid, tabIndex);
    return value;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex)
{
    int value = 0;
    Interval valid = FOREVER;
    GetValue(id, t, value, valid, tabIndex);
    return value;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex)
{
    Point3 value {};
    Interval valid = FOREVER;
    GetValue(id, t, value, valid, tabIndex);
    return value;
}

Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tabIndex)
{
    Point4 value {};
    Interval valid = FOREVER;
    GetValue(id, t, value, valid, tabIndex);
    return value;
}

// Null means the read failed, while an empty text gives a pointer to an empty string. The pointer
// is into lastRead_, so copy the text before reading another string from this block.
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex)
{
    const MCHAR* value = nullptr;
    Interval valid = FOREVER;
    return GetValue(id, t, value, valid, tabIndex) ? value : nullptr;
}

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex)
{
    ReferenceTarget* value = nullptr;
    Interval valid = FOREVER;
    GetValue(id, t, value, valid, tabIndex);
    return value;
}

RefTargetHandle IParamBlock2::Clone(RemapDir& remap)
{
    auto* copy = new IParamBlock2(desc_, nullptr);
    ReferenceTarget* owner = owner_ != nullptr && owner_->IsRefTarget() ? static_cast<ReferenceTarget*>(owner_) : nullptr;
    // If the owner has already been cloned in this operation, the copy belongs to that clone;
    // otherwise it keeps the original owner.
    copy->owner_ = owner != nullptr && remap.FindMapping(owner) != nullptr ? remap.FindMapping(owner) : owner_;
    syncParams();
    copy->params_ = params_;
    for (auto& entries : copy->params_) {
        for (Entry& e : entries) {
            // The copied pointers were never registered as references of the new block. They are
            // cleared so that ReplaceReference below starts from empty slots and does not release
            // links that were not made.
            e.target = nullptr;
        }
    }
    BaseClone(this, copy, remap);
    // Empty entries are counted too, which keeps slot equal to the reference number in both
    // blocks, since their lists have the same sizes.
    int slot = 0;
    for (auto& entries : params_) {
        for (Entry& e : entries) {
            if (e.target != nullptr) {
                copy->ReplaceReference(slot, remap.CloneRef(e.target));
            }
            ++slot;
        }
    }
    return copy;
}

namespace {

constexpr USHORT kBlockHeaderChunk = 0x0001;
constexpr USHORT kBlockParamsChunk = 0x0002;

class Writer {
public:
    explicit Writer(ISave* save) : save_(save) {}
    // Writes the lowest byte first whatever the machine's byte order: 0x0102 is stored as 02 01 00
    // 00.
    void u32(std::uint32_t v)
    {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        save_->Write(b, 4, nullptr);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v)
    {
        // The bit pattern is copied, not converted, so the exact float comes back on loading.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void text(const std::u16string& s)
    {
        // The length counts 16-bit units and no terminator is written. A character outside the
        // basic plane therefore counts as two.
        u32(static_cast<std::uint32_t>(s.size()));
        for (char16_t c : s) {
            std::uint8_t b[2] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)};
            save_->Write(b, 2, nullptr);
        }
    }

private:
    ISave* save_;
};

// Reads little-endian fields of the open chunk; once a read falls short
// every later read gives zero and ok() turns false.
class Reader {
public:
    explicit Reader(ILoad* load) : load_(load) {}
    std::uint32_t u32()
    {
        std::uint8_t b[4] = {};
        ULONG got = 0;
        // The failure flag sticks, so callers can read several fields in a row and test ok() once
        // before using them.
        if (!ok_ || load_->Read(b, 4, &got) != IO_OK) {
            ok_ = false;
            return 0;
        }
        // The top byte is made unsigned before its shift, because a byte of 128 or more moved up
        // 24 bits does not fit a signed int.
        return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32()
    {
        std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::u16string text()
    {
        // The test below halves the chunk length and does not double count, since doubling could
        // wrap in 32 bits: 0x80000001 would become 2 and pass.
        std::uint32_t count = u32();
        // Two bytes a unit must still be in the chunk before anything is sized.
        if (!ok_ || count > load_->CurChunkLength() / 2) {
            ok_ = false;
            return {};
        }
        std::u16string s;
        s.reserve(count);
        for (std::uint32_t i = 0; i < count && ok_; ++i) {
            std::uint8_t b[2] = {};
            ULONG got = 0;
            if (load_->Read(b, 2, &got) != IO_OK) {
                ok_ = false;
                break;
            }
            s += static_cast<char16_t>(b[0] | (b[1] << 8));
        }
        return s;
    }
    bool ok() const { return ok_; }

private:
    ILoad* load_;
    bool ok_ = true;
};

} // namespace

IOResult IParamBlock2::Save(ISave* save)
{
    syncParams();
    Writer out(save);
    save->BeginChunk(kBlockHeaderChunk);
    // The header order is block id, the two class id parts, flags and name. Load reads the fields
    // by position, so both must change together.
    out.i32(ID());
    Class_ID ownerClass = owner_ != nullptr ? owner_->ClassID() : Class_ID();
    out.u32(ownerClass.PartA());
    out.u32(ownerClass.PartB());
    out.i32(desc_ != nullptr ? desc_->flags : 0);
    out.text(desc_ != nullptr && desc_->int_name != nullptr ? std::u16string(desc_->int_name) : std::u16string());
    save->EndChunk();
    save->BeginChunk(kBlockParamsChunk);
    out.u32(static_cast<std::uint32_t>(params_.size()));
    for (std::size_t p = 0; p < params_.size(); ++p) {
        const ParamDef* def = desc_->GetParamDefByIndex(static_cast<int>(p));
        out.i32(def->ID);
        out.i32(def->type);
        out.i32(def->flags);
        out.text(def->int_name != nullptr ? std::u16string(def->int_name) : std::u16string());
        out.u32(static_cast<std::uint32_t>(params_[p].size()));
        for (const Entry& e : params_[p]) {
            const ParamValue& v = e.value;
            // The fields are written whatever the parameter's type, so an entry has a fixed
            // layout: ten floats, an integer and a text, or 48 bytes when the text is empty.
            // Controllers and referenced objects are left out.
            for (float f : {v.f, v.p2.x, v.p2.y, v.p3.x, v.p3.y, v.p3.z, v.p4.x, v.p4.y, v.p4.z, v.p4.w}) {
                out.f32(f);
            }
            out.i32(v.i);
            out.text(v.s.str());
        }
    }
    save->EndChunk();
    return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* load)
{
    BlockID blockId = -1;
    Class_ID ownerClass;
    int blockFlags = 0;
    std::u16string blockName;
    // Values are gathered here first, because the descriptor they belong to is known only after
    // the chunks have been read. The name is kept apart since int_name in ParamDef is just a
    // pointer.
    struct Saved {
        ParamDef def;
        std::u16string name;
        std::vector<Entry> entries;
    };
    std::vector<Saved> saved;
    while (load->OpenChunk() == IO_OK) {
        Reader in(load);
        if (load->CurChunkID() == kBlockHeaderChunk) {
            blockId = static_cast<BlockID>(in.i32());
            std::uint32_t a = in.u32();
            std::uint32_t b = in.u32();
            ownerClass = Class_ID(a, b);
            blockFlags = in.i32();
            blockName = in.text();
        } else if (load->CurChunkID() == kBlockParamsChunk) {
            std::uint32_t count = in.u32();
            // The count comes from the file, so the loop also stops at the first short read and a
            // count that is too large ends with the data.
            for (std::uint32_t p = 0; p < count && in.ok(); ++p) {
                Saved param;
                param.def.ID = static_cast<ParamID>(in.i32());
                param.def.type = in.i32();
                param.def.flags = in.i32();
                param.name = in.text();
                std::uint32_t entries = in.u32();
                for (std::uint32_t k = 0; k < entries && in.ok(); ++k) {
                    Entry e;
                    ParamValue& v = e.value;
                    for (float* f : {&v.f, &v.p2.x, &v.p2.y, &v.p3.x, &v.p3.y, &v.p3.z, &v.p4.x, &v.p4.y, &v.p4.z, &v.p4.w}) {
                        *f = in.f32();
                    }
                    v.i = in.i32();
                    v.s = MSTR(in.text());
                    if (in.ok()) {
                        param.entries.push_back(e);
                    }
                }
                // A parameter cut short is dropped as a whole, while those completed before it are
                // kept.
                if (in.ok()) {
                    saved.push_back(std::move(param));
                }
            }
        }
        // Closing also passes over unread bytes and chunks with unknown ids, so the loop can go on
        // with the next chunk.
        load->CloseChunk();
    }
    // The class's own descriptor when it still has one, else one rebuilt
    // from what was saved.
    auto* classDesc = dynamic_cast<ClassDesc2*>(ClassDirectory::GetInstance().FindClass(ownerClass));
    ParamBlockDesc2* desc = classDesc != nullptr ? classDesc->GetParamBlockDescByID(blockId) : nullptr;
    if (desc == nullptr) {
        // The descriptor keeps raw pointers to these names. Holding each string through its own
        // pointer keeps its characters in place when ownNames_ grows.
        ownNames_.push_back(std::make_unique<std::u16string>(blockName));
        // The rebuilt descriptor has no class behind it, so the flags for automatic construction
        // and automatic user interface are removed.
        ownDesc_ = std::make_unique<ParamBlockDesc2>(blockId, ownNames_.back()->c_str(), 0, nullptr,
                                                     blockFlags & ~(P_AUTO_CONSTRUCT | P_AUTO_UI), p_end);
        for (Saved& param : saved) {
            ownNames_.push_back(std::make_unique<std::u16string>(param.name));
            param.def.int_name = ownNames_.back()->c_str();
            ownDesc_->AddParamDef(param.def);
        }
        desc = ownDesc_.get();
    }
    desc_ = desc;
    // Clearing first makes syncParams fill in defaults for the chosen descriptor; a parameter
    // absent from the file then keeps its default.
    params_.clear();
    syncParams();
    for (Saved& param : saved) {
        int index = desc_->IDtoIndex(param.def.ID);
        // Values are matched by id, so a changed parameter order does no harm. A saved parameter
        // whose id is gone or whose type differs is dropped.
        if (index >= 0 && desc_->GetParamDefByIndex(index)->type == param.def.type) {
            // Takes over the whole saved list, so a table returns with the number of entries it
            // was saved with. Their targets are still empty at this point.
            params_[static_cast<std::size_t>(index)] = std::move(param.entries);
        }
    }
    return IO_OK;
}
