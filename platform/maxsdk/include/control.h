// Animation controllers: a value that depends on time. The stand-in's
// controllers hold linear keys: before the first key the first key's value,
// after the last the last one's, between two keys the straight line between
// them; without keys the value set last. SetValue sets a key at that time.
#pragma once

#include "acolor.h"
#include "point2.h"
#include "point3.h"
#include "point4.h"
#include "ref.h"

#include <cstdint>
#include <map>

enum GetSetMethod { CTRL_RELATIVE, CTRL_ABSOLUTE };

class MAXSDK_API Control : public ReferenceTarget {
public:
    // val points at the controller's value type (float, Point3, Point4,
    // AColor or Point2).
    virtual void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    // Takes over another controller's animation when it is of the same kind.
    virtual void Copy(Control* from) = 0;
    virtual int NumKeys() = 0;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
};

template <typename T>
class LinearKeyController final : public Control {
public:
    explicit LinearKeyController(SClass_ID superClass) : superClass_(superClass) {}
    SClass_ID SuperClassID() override { return superClass_; }
    Class_ID ClassID() override { return Class_ID(0x2007, superClass_); }

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod = CTRL_ABSOLUTE) override
    {
        *static_cast<T*>(val) = ValueAt(t);
        if (keys_.size() > 1) {
            valid &= Interval(t, t);
        }
    }
    void SetValue(TimeValue t, void* val, int = 1, GetSetMethod = CTRL_ABSOLUTE) override
    {
        keys_[t] = *static_cast<const T*>(val);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    void Copy(Control* from) override
    {
        auto* other = dynamic_cast<LinearKeyController<T>*>(from);
        if (other != nullptr && other != this) {
            keys_ = other->keys_;
            NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
    }
    int NumKeys() override { return static_cast<int>(keys_.size()); }
    // Keys as a count, then per key its time and the value's bytes.
    IOResult Save(ISave* save) override
    {
        save->BeginChunk(kKeysChunk);
        std::uint32_t count = static_cast<std::uint32_t>(keys_.size());
        save->Write(&count, 4, nullptr);
        for (const auto& [time, value] : keys_) {
            save->Write(&time, sizeof time, nullptr);
            save->Write(&value, sizeof value, nullptr);
        }
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        keys_.clear();
        while (load->OpenChunk() == IO_OK) {
            std::uint32_t count = 0;
            if (load->CurChunkID() == kKeysChunk && load->Read(&count, 4, nullptr) == IO_OK &&
                count <= load->CurChunkLength() / (sizeof(TimeValue) + sizeof(T))) {
                for (std::uint32_t k = 0; k < count; ++k) {
                    TimeValue time = 0;
                    T value {};
                    if (load->Read(&time, sizeof time, nullptr) != IO_OK || load->Read(&value, sizeof value, nullptr) != IO_OK) {
                        break;
                    }
                    keys_[time] = value;
                }
            }
            load->CloseChunk();
        }
        return IO_OK;
    }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* copy = new LinearKeyController<T>(superClass_);
        copy->keys_ = keys_;
        BaseClone(this, copy, remap);
        return copy;
    }

    T ValueAt(TimeValue t) const
    {
        if (keys_.empty()) {
            return T();
        }
        auto after = keys_.lower_bound(t);
        if (after == keys_.begin()) {
            return after->second;
        }
        if (after == keys_.end()) {
            return std::prev(after)->second;
        }
        if (after->first == t) {
            return after->second;
        }
        auto before = std::prev(after);
        float u = static_cast<float>(static_cast<double>(t - before->first) / static_cast<double>(after->first - before->first));
        return lerp(before->second, after->second, u);
    }

private:
    static float lerp(float a, float b, float u) { return a + (b - a) * u; }
    static Point2 lerp(const Point2& a, const Point2& b, float u) { return {lerp(a.x, b.x, u), lerp(a.y, b.y, u)}; }
    static Point3 lerp(const Point3& a, const Point3& b, float u)
    {
        return {lerp(a.x, b.x, u), lerp(a.y, b.y, u), lerp(a.z, b.z, u)};
    }
    static Point4 lerp(const Point4& a, const Point4& b, float u)
    {
        return {lerp(a.x, b.x, u), lerp(a.y, b.y, u), lerp(a.z, b.z, u), lerp(a.w, b.w, u)};
    }
    static AColor lerp(const AColor& a, const AColor& b, float u)
    {
        return {lerp(a.r, b.r, u), lerp(a.g, b.g, u), lerp(a.b, b.b, u), lerp(a.a, b.a, u)};
    }

    static constexpr USHORT kKeysChunk = 0x10;
    SClass_ID superClass_;
    std::map<TimeValue, T> keys_;
};

MAXSDK_API Control* NewDefaultFloatController();
MAXSDK_API Control* NewDefaultPoint2Controller();
MAXSDK_API Control* NewDefaultPoint3Controller();
MAXSDK_API Control* NewDefaultPoint4Controller();
MAXSDK_API Control* NewDefaultFRGBAController();
// A new default controller of that super class (null for any other).
MAXSDK_API Control* NewDefaultController(SClass_ID superClass);
