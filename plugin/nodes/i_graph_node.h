// IQuintariaTexMap, the graph texture map's script interface: which package
// and graph a node holds, its inputs read and set by identifier, reloading,
// resetting, baking and presets. The dispatcher checks the argument count,
// unpacks the host's script values, calls the node's operation of the same
// name and loads the result with the function's result type.
#pragma once

#include <ifnpub.h>

#include <vector>

namespace Zel::Max::Commands {

// Host code asks for the interface by this id, so it must stay fixed and differ from the ids of
// the other interfaces, such as IQNTO_INTERFACE_ID.
#define IQUINTARIATEXMAP_INTERFACE_ID Interface_ID(0x06206eb1, 0x24444de2)

// Abstract apart from the descriptor and the dispatcher: the node that mixes it in supplies the
// operations, and callers can use them directly in C++ or by function id through the host's
// function publishing.
class IGraphNode : public FPMixinInterface {
public:
    // The numbers are what a caller passes to the dispatcher, so an existing one must keep its
    // meaning. They run from 0 to 41 without a gap; a new function takes the next free number.
    enum FunctionIds : FunctionID {
        kSelectGraph = 0,
        kGetSourceFilePath = 1,
        kGetCurrentPackageName = 2,
        kGetCurrentGraphName = 3,
        kSetPackageAndGraphNames = 4,
        kReloadQuintaria = 5,
        kResetInputsToDefault = 6,
        kGetOutputsNamesFromCurrentGraph = 7,
        kGetInputsIdentifiersFromCurrentGraph = 8, // answered, not published
        kGetPresetIdentifiers = 9,
        kSetInputColor = 10,
        kSetInputInt = 11,
        kSetInputFloat = 12,
        kSetInputBool = 13,
        kSetInputComboSelection = 14,
        kSetInputVec2 = 15,
        kSetInputVec3 = 16,
        kSetInputVec4 = 17,
        kSetInputString = 18,
        kGetInputColor = 19,
        kGetInputInt = 20,
        kGetInputFloat = 21,
        kGetInputBool = 22,
        kGetInputComboSelection = 23,
        kGetInputVec2 = 24,
        kGetInputVec3 = 25,
        kGetInputVec4 = 26,
        kGetInputString = 27,
        kApplyValuesToSelectedPreset = 28,
        kCreatePreset = 29,
        kRemoveAllPresets = 30,
        kRemoveOnePreset = 31,
        kImportPreset = 32,
        kImportConnectorPreset = 33,
        kExportPreset = 34,
        kExportPresetList = 35,
        kBakeOutputsOfSelectedGraph = 36,
        kGetMaterialDependentCount = 37,
        kSetUsePhysicalSize = 38,
        kUsePhysicalSize = 39,
        kGetCurrentGraphPhysicalSize = 40,
        kGetUniqueID = 41,
    };

    // Through this descriptor the host learns the published functions and their types, so it has
    // to agree with the ids above and with what the dispatcher loads.
    FPInterfaceDesc* GetDesc() override;

    // The order of these virtuals is separate from the function ids: selectGraph has id 0 but is
    // declared after the input getters. Reordering them changes the virtual table, so everything
    // built against this header must then be rebuilt.
    virtual MSTR getSourceFilePath() = 0;
    virtual MSTR getCurrentPackageName() = 0;
    virtual MSTR getCurrentGraphName() = 0;
    virtual std::vector<MSTR> getOutputsNamesFromCurrentGraph() = 0;
    virtual std::vector<MSTR> getPresetIdentifiers() = 0;
    virtual BOOL setPackageAndGraphNames(const MSTR& packageName, const MSTR& graphName) = 0;
    virtual void reloadQuintaria() = 0;
    virtual void resetInputsToDefault() = 0;
    virtual std::vector<MSTR> getInputsIdentifiersFromCurrentGraph() = 0;
    // The setters take the value first and the identifier second, and return nothing, so a caller
    // gets no report of whether the input was found.
    virtual void setInputColor(const Color& value, const MSTR& identifier) = 0;
    virtual void setInputInt(int value, const MSTR& identifier) = 0;
    virtual void setInputFloat(float value, const MSTR& identifier) = 0;
    // BOOL is a plain int on Windows, so the bool, int and combo setters have identical parameter
    // types. Distinct names keep them apart where overloads could not.
    virtual void setInputBool(BOOL value, const MSTR& identifier) = 0;
    virtual void setInputComboSelection(int value, const MSTR& identifier) = 0;
    virtual void setInputVec2(const Point2& value, const MSTR& identifier) = 0;
    virtual void setInputVec3(const Point3& value, const MSTR& identifier) = 0;
    virtual void setInputVec4(const Point4& value, const MSTR& identifier) = 0;
    virtual void setInputString(const MSTR& value, const MSTR& identifier) = 0;
    // The getters return a bare value without a status, so the value alone does not tell a caller
    // that an identifier matched no input.
    virtual Color getInputColor(const MSTR& identifier) = 0;
    virtual int getInputInt(const MSTR& identifier) = 0;
    virtual float getInputFloat(const MSTR& identifier) = 0;
    virtual BOOL getInputBool(const MSTR& identifier) = 0;
    virtual int getInputComboSelection(const MSTR& identifier) = 0;
    virtual Point2 getInputVec2(const MSTR& identifier) = 0;
    virtual Point3 getInputVec3(const MSTR& identifier) = 0;
    virtual Point4 getInputVec4(const MSTR& identifier) = 0;
    virtual MSTR getInputString(const MSTR& identifier) = 0;
    virtual void selectGraph() = 0;
    virtual void RemoveAllPresets() = 0;
    virtual void RemoveOnePreset(const MSTR& name) = 0;
    virtual void CreatePreset(const MSTR& name) = 0;
    virtual void ApplyValuesToSelectedPreset() = 0;
    virtual void ImportPreset(const MSTR& path) = 0;
    virtual void ImportConnectorPreset(const MSTR& path) = 0;
    virtual void ExportPreset(const MSTR& path) = 0;
    // Takes the preset names as well as the path, unlike ExportPreset, which is given only a path.
    virtual void exportPresetList(const MSTR& path, const std::vector<MSTR>& names) = 0;
    virtual void BakeOutputsOfSelectedGraph(const MSTR& folder, const MSTR& extension) = 0;
    virtual int getMaterialDependentCount() = 0;
    virtual BOOL setUsePhysicalSize(BOOL value) = 0;
    virtual BOOL usePhysicalSize() = 0;
    virtual Point3 getCurrentGraphPhysicalSize() = 0;
    virtual MSTR getUniqueID() = 0;

protected:
    // The argument block may be null for a call without arguments, as the host's invoke functions
    // default it to null. The status reports whether the id was handled, and the value goes into
    // result.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// The interface's descriptor, a static object of the plug-in.
FPInterfaceDesc* GetGraphNodeInterfaceDesc();

} // namespace Zel::Max::Commands
