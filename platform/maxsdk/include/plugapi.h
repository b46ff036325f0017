// Class descriptors and the class directory. A plug-in tells the host about
// each of its classes through a ClassDesc (identity, creation, class data in
// the scene file, action tables, function-publishing interfaces); the host
// keeps the descriptors of loaded plug-ins in its class directory, through
// which Interface::CreateInstance finds them.
#pragma once

#include "ifnpub.h"
#include "ioapi.h"
#include "strclass.h"

#include <vector>

class ActionTable;

class MAXSDK_API ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    // A new object on the host heap (loading: made to receive a scene).
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual const MCHAR* NonLocalizedClassName() { return ClassName(); }
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    virtual Class_ID SubClassID() { return Class_ID(); }
    virtual int NumActionTables() { return 0; }
    virtual ActionTable* GetActionTable(int) { return nullptr; }
    // Class data stored once per scene file.
    virtual BOOL NeedsToSave() { return FALSE; }
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }

    // Function-publishing interfaces of the class (each once, in order).
    int NumInterfaces() const { return static_cast<int>(interfaces_.size()); }
    FPInterface* GetInterfaceAt(int i) const
    {
        return i >= 0 && i < NumInterfaces() ? interfaces_[static_cast<std::size_t>(i)] : nullptr;
    }
    FPInterface* GetInterface(Interface_ID id);
    void AddInterface(FPInterface* fpInterface);
    void ClearInterfaces() { interfaces_.clear(); }

private:
    std::vector<FPInterface*> interfaces_;
};

// The host's class directory: descriptors by super class and class id, in
// the order added. Adding a descriptor with an identity already present
// replaces nothing and answers false.
class MAXSDK_API ClassDirectory {
public:
    static ClassDirectory& GetInstance();
    bool AddClass(ClassDesc* desc);
    void RemoveClass(ClassDesc* desc);
    ClassDesc* FindClass(SClass_ID superClassId, Class_ID classId) const;
    ClassDesc* FindClass(Class_ID classId) const;
    const std::vector<ClassDesc*>& Classes() const { return classes_; }

private:
    std::vector<ClassDesc*> classes_;
};

// The plug-in library entry points the host resolves by name.
using LibDescriptionFn = const MCHAR* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
using LibInitializeFn = int (*)();
using LibShutdownFn = int (*)();
