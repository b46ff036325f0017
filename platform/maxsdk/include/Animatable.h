// Animatable, the root of the host's object model: identity queries
// (class, super class, interfaces), sub-animatables, parameter blocks,
// flags, deletion, and the anim-handle table.
//
// Anim handles: an object gets a handle, a non-zero number never reused,
// the first time GetHandleByAnim is asked for it; GetAnimByHandle gives the
// object while it lives and null once it is destroyed. The table is locked,
// so both lookups may come from any thread.
#pragma once

#include "ifnpub.h"
#include "strclass.h"

class IParamBlock2;
class ParamBlockDesc2;
class ClassDesc;

using AnimHandle = ULONG_PTR;

// Super class ids used by the system.
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x0;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
constexpr SClass_ID UVGEN_CLASS_ID = 0xC20;
constexpr SClass_ID TEXOUTPUT_CLASS_ID = 0xC40;
constexpr SClass_ID GUP_CLASS_ID = 0x10E0;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x9005;
constexpr SClass_ID CTRL_POINT4_CLASS_ID = 0x9012;
constexpr SClass_ID CTRL_FRGBA_CLASS_ID = 0x9013;
constexpr SClass_ID CTRL_POINT2_CLASS_ID = 0x9014;

// Flags kept per object (SetAFlag and friends).
constexpr DWORD A_WORK1 = 0x00000400;
constexpr DWORD A_IS_DELETED = 0x00080000;
constexpr DWORD A_OBJ_BEING_EDITED = 0x00000800;
constexpr DWORD A_SUPPRESS_DEPENDENTS = 0x10000000;

class MAXSDK_API Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable();

    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual void GetClassName(MSTR& name, bool localized = true) const;
    virtual BaseInterface* GetInterface(Interface_ID id);
    virtual void* GetInterface(ULONG id);

    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int) { return nullptr; }
    virtual MSTR SubAnimName(int, bool localized = true);
    virtual int SubNumToRefNum(int) { return -1; }

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(short) { return nullptr; }
    // Whether the object uses that block descriptor (the host asks before
    // it lets a descriptor go).
    virtual BOOL IsParamBlockDesc2Used(ParamBlockDesc2*) { return FALSE; }

    // Frees the object; the host calls it when the object goes away.
    virtual void DeleteThis() { delete this; }

    // Properties the host hands an object by number; 0 when not taken.
    virtual int SetProperty(ULONG, void*) { return 0; }
    virtual void* GetProperty(ULONG) { return nullptr; }

    void SetAFlag(DWORD mask) { aflag_ |= mask; }
    void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
    bool TestAFlag(DWORD mask) const { return (aflag_ & mask) != 0; }

    static AnimHandle GetHandleByAnim(Animatable* anim);
    static Animatable* GetAnimByHandle(AnimHandle handle);

private:
    DWORD aflag_ = 0;
};
