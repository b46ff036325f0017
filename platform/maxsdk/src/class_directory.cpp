/*
 * Finds class descriptors by their ids and creates instances through them. The first call to
 * ClassDirectory::GetInstance hands createThroughDirectory to the core interface and adds the
 * host's own classes, so that creation by id runs through FindClass and the descriptor's Create.
 * The directory stores plain pointers and deletes none, so a descriptor must stay alive until
 * RemoveClass takes it out.
 */
#include <maxapi.h>
#include <plugapi.h>

#include "output_selector.h"
#include "std_material.h"
#include "std_tex_output.h"
#include "std_uv_gen.h"

#include <algorithm>

FPInterface* ClassDesc::GetInterface(Interface_ID id)
{
    for (FPInterface* fpInterface : interfaces_) {
        if (fpInterface->GetID() == id) {
            return fpInterface;
        }
    }
    return nullptr;
}

void ClassDesc::AddInterface(FPInterface* fpInterface)
{
    if (fpInterface != nullptr && std::find(interfaces_.begin(), interfaces_.end(), fpInterface) == interfaces_.end()) {
        interfaces_.push_back(fpInterface);
    }
}

namespace {

void* createThroughDirectory(SClass_ID superClassId, Class_ID classId)
{
    ClassDesc* desc = ClassDirectory::GetInstance().FindClass(superClassId, classId);
    return desc != nullptr ? desc->Create(FALSE) : nullptr;
}

} // namespace

ClassDirectory& ClassDirectory::GetInstance()
{
    static ClassDirectory directory;
    // The comma expression runs the call for its effect and yields true, so initialising the
    // static makes it happen once.
    static bool installed = (GetCOREInterface()->SetCreateInstanceFunction(createThroughDirectory), true);
    // The host's own classes that plug-in objects refer to or create.
    static bool hostClasses = (directory.AddClass(StdUVGen::GetClassDesc()),
                               directory.AddClass(StdTexOutput::GetClassDesc()),
                               directory.AddClass(OutputSelector::GetClassDesc()),
                               directory.AddClass(StdMaterial::GetClassDesc()), true);
    (void)installed;
    (void)hostClasses;
    return directory;
}

bool ClassDirectory::AddClass(ClassDesc* desc)
{
    // The pair of superclass and class id is the key: a second descriptor with the same pair is
    // refused, and the first stays.
    if (desc == nullptr || FindClass(desc->SuperClassID(), desc->ClassID()) != nullptr) {
        return false;
    }
    classes_.push_back(desc);
    return true;
}

void ClassDirectory::RemoveClass(ClassDesc* desc)
{
    classes_.erase(std::remove(classes_.begin(), classes_.end(), desc), classes_.end());
}

ClassDesc* ClassDirectory::FindClass(SClass_ID superClassId, Class_ID classId) const
{
    for (ClassDesc* desc : classes_) {
        if (desc->SuperClassID() == superClassId && desc->ClassID() == classId) {
            return desc;
        }
    }
    return nullptr;
}

ClassDesc* ClassDirectory::FindClass(Class_ID classId) const
{
    // Without a superclass, the class id may fit several entries; the one added first wins.
    for (ClassDesc* desc : classes_) {
        if (desc->ClassID() == classId) {
            return desc;
        }
    }
    return nullptr;
}
