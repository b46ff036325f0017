// Function publishing: interfaces whose functions scripts call by id.
// FPInterfaceDesc describes an interface (its functions and their
// parameters); FPStaticInterface is a descriptor that is also the interface
// (a core interface when its flags hold FP_CORE: it registers itself by id
// when built); FPMixinInterface is an interface an object carries, described
// by a descriptor it returns from GetDesc. Invoke calls _dispatch_fn.
//
// Variadic form of a descriptor:
//   FPInterfaceDesc(id, internalName, descriptionRes, classDesc, flags,
//       functions..., p_end)
// one function:
//   functionId, internalName, descriptionRes, resultType, functionFlags,
//   argumentCount, then per argument: name, descriptionRes, type, argFlags
// Each argument carries its in/out flags (FPP_IN_PARAM, ... or 0) as a
// fourth item, so the list reads without guessing what comes next.
// A descriptor given a class descriptor (and not FP_CORE) adds itself to
// that class's interface list. A class deriving from a descriptor gets the
// same variadic constructor with DECLARE_DESCRIPTOR(ClassName).
//
// Core interfaces are also found by id through GetCOREInterface.
#pragma once

#include "acolor.h"
#include "color.h"
#include "maxarray.h"
#include "maxexceptions.h"
#include "maxtypes.h"
#include "paramtype.h"
#include "point2.h"
#include "point3.h"
#include "point4.h"

#include <cstdarg>
#include <vector>

class ClassDesc;
class ReferenceTarget;
class Texmap;
class FPInterfaceDesc;

using FunctionID = short;
using FPStatus = int;
constexpr FPStatus FPS_FAIL = 0;
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
constexpr FPStatus FPS_ACTION_DISABLED = -2;
constexpr FunctionID FP_NO_FUNCTION = -1;

constexpr ULONG FP_ACTIONS = 0x0001;
constexpr ULONG FP_MIXIN = 0x0002;
constexpr ULONG FP_CORE = 0x0004;
constexpr ULONG FP_STATIC_METHODS = 0x0008;

constexpr int FPP_IN_PARAM = 0x1;
constexpr int FPP_OUT_PARAM = 0x2;
constexpr int FPP_IN_OUT_PARAM = 0x3;

// A script value: a type code and the value. Values of pointer kinds (points,
// colours, texts, text arrays) are owned copies, freed by Free and by the
// destructor; object kinds (texture maps, reference targets) are not owned.
class MAXSDK_API FPValue {
public:
    FPValue() : ptr(nullptr) {}
    FPValue(const FPValue& other);
    FPValue& operator=(const FPValue& other);
    ~FPValue() { Free(); }

    void Load(ParamType2 type, float value);
    void Load(ParamType2 type, int value);
    void Load(ParamType2 type, const Point2& value);
    void Load(ParamType2 type, const Point3& value);
    void Load(ParamType2 type, const Point4& value);
    void Load(ParamType2 type, const Color& value);
    void Load(ParamType2 type, const AColor& value);
    void Load(ParamType2 type, const MCHAR* text);
    void Load(ParamType2 type, const std::vector<MSTR>& texts);
    void Load(ParamType2 type, ReferenceTarget* target);
    void LoadTexmap(ParamType2 type, Texmap* texmap);
    // Back to TYPE_VOID, releasing an owned value.
    void Free();

    ParamType2 type = TYPE_VOID;
    union {
        float f;
        int i;
        Point2* p2;
        Point3* p;
        Point4* p4;
        Color* clr;
        AColor* aclr;
        MSTR* tstr;
        std::vector<MSTR>* tstr_tab;
        ReferenceTarget* r;
        Texmap* tex;
        void* ptr;
    };

private:
    enum class Kind { None, Float, Int, Point2, Point3, Point4, Color, AColor, Text, TextTab, Object };
    Kind kind_ = Kind::None;
};

// The parameters of one call; reading past the last raises the host's
// out-of-range exception.
class MAXSDK_API FPParams {
public:
    FPParams() = default;
    MaxSDK::Array<FPValue> params;
};

struct FPParamDef {
    MSTR internal_name;
    INT_PTR description = 0;
    ParamType2 type = TYPE_VOID;
    int flags = 0;
};

struct FPFunctionDef {
    FunctionID ID = FP_NO_FUNCTION;
    MSTR internal_name;
    INT_PTR description = 0;
    ParamType2 result_type = TYPE_VOID;
    int flags = 0;
    std::vector<FPParamDef> params;
};

class MAXSDK_API BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(0, 0); }
};

// An object that hands out interfaces by id (none unless it overrides this).
class MAXSDK_API InterfaceServer {
public:
    virtual ~InterfaceServer() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};

class MAXSDK_API FPInterface : public BaseInterface {
public:
    ~FPInterface() override = default;
    virtual FPInterfaceDesc* GetDesc() { return nullptr; }
    virtual FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params = nullptr)
    {
        return _dispatch_fn(fid, t, result, params);
    }
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* params = nullptr) { return Invoke(fid, 0, result, params); }
    // The id of the function of that name in the descriptor, or FP_NO_FUNCTION.
    FunctionID FindFn(const MCHAR* name);

protected:
    virtual FPStatus _dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) { return FPS_NO_SUCH_FUNCTION; }
};

class MAXSDK_API FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(Interface_ID id, const MCHAR* internalName, INT_PTR description, ClassDesc* classDesc, ULONG flags, ...);
    ~FPInterfaceDesc() override;
    // Fills the descriptor from the variadic list (what the constructor does).
    void LoadDescriptor(Interface_ID id, const MCHAR* internalName, INT_PTR description, ClassDesc* classDesc,
                        ULONG flags, va_list ap);
    Interface_ID GetID() override { return ID; }
    FPInterfaceDesc* GetDesc() override { return this; }
    FPFunctionDef* GetFnDef(FunctionID fid);
    // False when the variadic list could not be read to its end.
    bool IsValid() const { return valid_; }

    Interface_ID ID;
    MSTR internal_name;
    INT_PTR description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;

protected:
    FPInterfaceDesc() = default;

private:
    bool valid_ = true;
};

#define DECLARE_DESCRIPTOR(ClassName)                                                                         \
    ClassName(Interface_ID id, const MCHAR* internalName, INT_PTR description, ClassDesc* classDesc, ULONG flags, \
              ...)                                                                                           \
    {                                                                                                        \
        va_list ap;                                                                                          \
        va_start(ap, flags);                                                                                 \
        LoadDescriptor(id, internalName, description, classDesc, flags, ap);                                 \
        va_end(ap);                                                                                          \
    }

class MAXSDK_API FPStaticInterface : public FPInterfaceDesc {
public:
    DECLARE_DESCRIPTOR(FPStaticInterface)

protected:
    FPStaticInterface() = default;
};

class MAXSDK_API FPMixinInterface : public FPInterface {
public:
    Interface_ID GetID() override
    {
        FPInterfaceDesc* desc = GetDesc();
        return desc != nullptr ? desc->ID : Interface_ID(0, 0);
    }
    // The descriptor of this mixin when it has that id, else null.
    virtual FPInterfaceDesc* GetDescByID(Interface_ID id)
    {
        FPInterfaceDesc* desc = GetDesc();
        return desc != nullptr && desc->ID == id ? desc : nullptr;
    }
};

// Core interfaces: process-wide interfaces registered by id. A second
// registration under an id already held is refused (false).
MAXSDK_API bool RegisterCOREInterface(FPInterface* fpInterface);
MAXSDK_API void UnRegisterCOREInterface(FPInterface* fpInterface);
MAXSDK_API FPInterface* GetCOREInterface(Interface_ID id);
