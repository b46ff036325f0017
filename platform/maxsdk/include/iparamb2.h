// Parameter blocks: ParamBlockDesc2 describes a block's parameters (built
// from the variadic tag lists below, or parameter by parameter with AddParam
// and ParamOption), IParamBlock2 holds the values of one object's block,
// PBAccessor lets the owner watch reads and writes, ClassDesc2 is the class
// descriptor that owns a class's block descriptors and builds their
// dialogs.
//
// Variadic form of a block descriptor:
//   ParamBlockDesc2(id, internalName, localNameRes, classDesc, flags,
//       [refNo if P_AUTO_CONSTRUCT],
//       [dialogId, titleRes, testFlags, rollupFlags, dlgProc if P_AUTO_UI],
//       parameters..., p_end)
// and of one parameter (the same list AddParam takes):
//   id, internalName, type, flags, localNameRes, options..., p_end
// Options and their operands:
//   p_default / p_ms_default  one value (see below)
//   p_range                   two values, low then high
//   p_ui                      ui type, then for TYPE_SPINNER an edit type,
//                             two control ids and a scale (double); for
//                             TYPE_RADIO a count and that many control ids;
//                             otherwise one control id
//   p_accessor                PBAccessor*
//   p_caption, p_file_types   string resource ids
//   p_init_file               const MCHAR*
//   p_assetTypeID             int
//   p_tooltip                 string resource id
// Values: float types as double, integer types as int, TYPE_POINT2 as a
// Point2 by value, TYPE_POINT3/TYPE_RGBA/TYPE_HSV as Point3*, TYPE_POINT4 as
// Point4*, TYPE_FRGBA as AColor*, strings as const MCHAR*. An option this
// reader does not know stops the reading (the list cannot be walked past it).
//
// Value access runs the parameter's accessor in this order: GetValue reads
// the value, then calls Get; SetValue calls PreSet and Set before storing
// and PostSet after, then tells the block's dependents REFMSG_CHANGE with
// LastNotifyParamID naming the parameter. Animatable numbers with a
// controller are read from and written to it at the given time.
#pragma once

#include "acolor.h"
#include "control.h"
#include "paramtype.h"
#include "plugapi.h"
#include "point2.h"
#include "point3.h"
#include "point4.h"
#include "ref.h"

#include "IMtlParams.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ClassDesc2;
class IParamBlock2;
class ParamBlockDesc2;
class PBAccessor;

using BlockID = short;
using ParamID = short;
using MapID = int;
using StringResID = INT_PTR;

// Block flags: only P_AUTO_CONSTRUCT and P_AUTO_UI bring arguments.
constexpr int P_CLASS_PARAMS = 0x0001;
constexpr int P_AUTO_CONSTRUCT = 0x0002;
constexpr int P_AUTO_UI = 0x0004;
constexpr int P_USE_PARAMS = 0x0008;
constexpr int P_INCLUDE_PARAMS = 0x0010;

// Parameter flags.
constexpr int P_ANIMATABLE = 0x0001;
constexpr int P_TRANSIENT = 0x0002;
constexpr int P_NO_INIT = 0x0004;
constexpr int P_COMPUTED_NAME = 0x0008;
constexpr int P_INVISIBLE = 0x0010;
constexpr int P_RESET_DEFAULT = 0x0020;
constexpr int P_SUBANIM = 0x0040;

// Option tags.
constexpr int p_default = static_cast<int>(0xC0000000u);
constexpr int p_ms_default = static_cast<int>(0xC0000001u);
constexpr int p_range = static_cast<int>(0xC0000002u);
constexpr int p_ui = static_cast<int>(0xC0000003u);
constexpr int p_accessor = static_cast<int>(0xC0000005u);
constexpr int p_caption = static_cast<int>(0xC0000010u);
constexpr int p_init_file = static_cast<int>(0xC0000011u);
constexpr int p_file_types = static_cast<int>(0xC0000012u);
constexpr int p_tooltip = static_cast<int>(0xC0000015u);
constexpr int p_assetTypeID = static_cast<int>(0xC0000017u);

// User-interface control types.
constexpr int TYPE_SPINNER = 0;
constexpr int TYPE_RADIO = 1;
constexpr int TYPE_SINGLECHECKBOX = 2;
constexpr int TYPE_COLORSWATCH = 4;
constexpr int TYPE_EDITBOX = 5;
constexpr int TYPE_TEXMAPBUTTON = 8;
constexpr int TYPE_FILEOPENBUTTON = 11;

// A parameter's value as accessors see it. String values belong to the
// PB2Value while an accessor runs: ReplaceString swaps in a copy.
struct MAXSDK_API PB2Value {
    union {
        int i;
        float f;
        Point2* p2;
        Point3* p;
        Point4* p4;
        AColor* c;
        TimeValue t;
        MCHAR* s;
        ReferenceTarget* r;
        Control* control;
    };
    BYTE flags = 0;
    PB2Value() : i(0) {}
    // Replaces the text with a copy of s (null allowed).
    void ReplaceString(const MCHAR* text);
};

// The stored form of one value.
struct ParamValue {
    float f = 0;
    int i = 0;
    Point2 p2 {};
    Point3 p3 {};
    Point4 p4 {}; // also the colour of TYPE_FRGBA (r, g, b, a)
    MSTR s;
};

struct MAXSDK_API ParamDef {
    ParamID ID = -1;
    const MCHAR* int_name = nullptr;
    ParamType2 type = TYPE_UNSPECIFIED;
    int flags = 0;
    // A string resource id, or (as the plug-in uses it) a pointer to name text.
    StringResID local_name = 0;
    ParamValue def;
    ParamValue range_low;
    ParamValue range_high;
    bool has_default = false;
    bool has_range = false;
    int ctrl_type = -1;
    std::vector<int> ctrl_IDs;
    PBAccessor* accessor = nullptr;
    StringResID caption = 0;
    StringResID file_types = 0;
    StringResID tooltip = 0;
    const MCHAR* init_file = nullptr;
    int asset_type_id = -1;
};

class MAXSDK_API PBAccessor {
public:
    virtual ~PBAccessor() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
    virtual void Get(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue, Interval&) {}
    virtual void Set(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) {}
    virtual void PreSet(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) {}
    virtual void PostSet(const PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) {}
    virtual BOOL KeyFrameAtTime(ReferenceMaker*, ParamID, int, TimeValue) { return FALSE; }
    virtual MSTR GetLocalName(ReferenceMaker*, ParamID, int) { return MSTR(); }
    virtual void TabChanged(int, ReferenceMaker*, ParamID, int, int) {}
    virtual void DeleteThis() {}
};

class ParamMap2UserDlgProc;

class MAXSDK_API ParamBlockDesc2 {
public:
    ParamBlockDesc2(BlockID id, const MCHAR* internalName, StringResID localName, ClassDesc2* classDesc, int flags, ...);
    virtual ~ParamBlockDesc2();

    BlockID ID;
    const MCHAR* int_name;
    StringResID local_name;
    ClassDesc2* cd;
    int flags;
    int ref_no = -1;
    int dlg_template = 0;
    StringResID title = 0;
    int test_flags = 0;
    int rollup_flags = 0;
    ParamMap2UserDlgProc* dlgProc = nullptr;

    int Count() const { return static_cast<int>(paramdefs_.size()); }
    // Index of the parameter with that id, -1 when none.
    int IDtoIndex(ParamID id) const;
    ParamID IndextoID(int index) const;
    ParamDef& GetParamDef(ParamID id);
    ParamDef* GetParamDefByIndex(int index);
    // Adds a parameter from the per-parameter list (see above); false when
    // the id is taken or the list could not be read.
    bool AddParam(int id, ...);
    // Adds a parameter already described (false when its id is taken).
    bool AddParamDef(const ParamDef& def);
    // Adds one option with its operands to a parameter.
    bool ParamOption(ParamID id, int option, ...);
    void SetAccessor(ParamID id, PBAccessor* accessor);
    void SetInitFile(ParamID id, const MCHAR* file);
    void SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc);
    ParamMap2UserDlgProc* GetUserDlgProc(MapID map = 0) const;
    // Forgets the procedure wherever this descriptor holds it (its map went).
    void ForgetUserDlgProc(ParamMap2UserDlgProc* proc);
    // False when a list given to this descriptor held an option it could not read.
    bool IsValid() const { return valid_; }

private:
    friend class ParamListReader;
    std::vector<ParamDef> paramdefs_;
    std::vector<std::pair<MapID, ParamMap2UserDlgProc*>> dlgProcs_;
    bool valid_ = true;
};

// One block's rollup in the material editor: a dialog made from the
// block's template (P_AUTO_UI) or the Qt widget the class descriptor made
// for it. The user dialog procedure of the block sees every message of the
// dialog after the host has handled it; the host calls its DeleteThis when
// the map goes (then forgets it in the block descriptor too, so no stale
// procedure stays behind).
//
// File-open buttons: a TYPE_FILEOPENBUTTON parameter's button asks the
// host's file dialog (HostControl::SetFileOpenAnswer) for a path with the
// parameter's caption and file types; a chosen path is set in the block at
// the current time (the accessor runs), then the click reaches the user
// procedure, chosen or not.
class MAXSDK_API IParamMap2 {
public:
    // The block knows its map (IParamBlock2::GetMap) while the map lives.
    IParamMap2(IParamBlock2* block, MapID id, QWidget* widget);
    ~IParamMap2();
    IParamBlock2* GetParamBlock() const { return block_; }
    MapID GetMapID() const { return id_; }
    // Null once the widget is gone (its page was deleted).
    QWidget* GetQtWidget() const { return widget_.data(); }
    HWND GetHWnd() const { return dialog_; }
    const MSTR& Title() const { return title_; }
    int RollupFlags() const { return rollupFlags_; }
    int RollupCategory() const { return category_; }
    void SetTitle(const MSTR& title, int flags, int category = 0)
    {
        title_ = title;
        rollupFlags_ = flags;
        category_ = category;
    }
    int InvalidateCount() const { return invalidated_; }
    void Invalidate();
    ParamMap2UserDlgProc* GetUserDlgProc() const { return userProc_; }
    // Installs the procedure; on a live dialog it gets WM_INITDIALOG at once.
    void SetUserDlgProc(ParamMap2UserDlgProc* proc);

    // The host's side (CreateParamDlgs): the rollup page in the editor, a
    // dialog from the module's template or the Qt widget. Without an editor
    // there is no page and the map keeps (and deletes) its widget itself.
    void MakeDialog(HINSTANCE module, int dialogTemplate, IMtlParams* editor);
    void AttachWidget(IMtlParams* editor);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // A block going away leaves its maps without a block.
    friend class IParamBlock2;
    void chooseFile(int controlId);

    IParamBlock2* block_;
    MapID id_;
    QPointer<QWidget> widget_;
    HWND dialog_ = nullptr;
    IMtlParams* editor_ = nullptr;
    ParamMap2UserDlgProc* userProc_ = nullptr;
    MSTR title_;
    int rollupFlags_ = 0;
    int category_ = 0;
    int invalidated_ = 0;
};

// A dialog of the material editor. Operations in the host's slot order.
class MAXSDK_API ParamDlg : public InterfaceServer {
public:
    ~ParamDlg() override = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* thing) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void SetTime(TimeValue t) = 0;
    virtual void ReloadDialog() = 0;
    virtual void DeleteThis() = 0;
    virtual void ActivateDlg(BOOL onOff) = 0;
    virtual int FindSubTexFromHWND(HWND) { return -1; }
    virtual int FindSubMtlFromHWND(HWND) { return -1; }
    virtual INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
};

// The master dialog of one object: one parameter map per block shown, plus
// secondary dialogs the plug-in adds (AddDlg) and takes out again
// (DeleteDlg, which does not delete them). SetTime, ReloadDialog and
// ActivateDlg reach every secondary dialog (SetThing changes only the
// master's object); Qt maps hear SetTime and ReloadDialog through their
// widget's UpdateUI when it is a MaxSDK::QMaxParamBlockWidget. DeleteThis
// deletes the maps (their rollup pages go), calls DeleteThis on every
// secondary dialog still added, and frees the master.
class MAXSDK_API IAutoMParamDlg : public ParamDlg {
public:
    explicit IAutoMParamDlg(ReferenceTarget* thing, ClassDesc2* classDesc = nullptr, IMtlParams* editor = nullptr)
        : thing_(thing), classDesc_(classDesc), editor_(editor)
    {
    }
    ~IAutoMParamDlg() override;
    Class_ID ClassID() override;
    ReferenceTarget* GetThing() override { return thing_; }
    void SetThing(ReferenceTarget* thing) override;
    void SetTime(TimeValue t) override;
    void ReloadDialog() override;
    void DeleteThis() override;
    void ActivateDlg(BOOL onOff) override;

    int NumMaps() const { return static_cast<int>(maps_.size()); }
    IParamMap2* GetMap(int i) const { return maps_[static_cast<std::size_t>(i)].get(); }
    IParamMap2* GetMapByBlock(BlockID block, MapID map = 0) const;
    IParamMap2* AddMap(IParamBlock2* block, MapID id, QWidget* widget);
    void AddDlg(ParamDlg* dialog);
    void DeleteDlg(ParamDlg* dialog);
    int NumDlgs() const { return static_cast<int>(dlgs_.size()); }
    ParamDlg* GetDlg(int i) const { return dlgs_[static_cast<std::size_t>(i)]; }
    void InvalidateUI(BlockID block);
    IMtlParams* GetEditor() const { return editor_; }

private:
    ReferenceTarget* thing_;
    ClassDesc2* classDesc_;
    IMtlParams* editor_;
    std::vector<std::unique_ptr<IParamMap2>> maps_;
    std::vector<ParamDlg*> dlgs_;
};

// The plug-in's procedure for the dialog of a block's rollup.
class MAXSDK_API ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget*) {}
    virtual void Update(TimeValue) {}
    virtual void SetParamBlock(IParamBlock2*) {}
};

class MAXSDK_API ClassDesc2 : public ClassDesc {
public:
    ~ClassDesc2() override;

    int NumParamBlockDescs() const { return static_cast<int>(pbDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;
    ParamBlockDesc2* GetParamBlockDescByName(const MCHAR* name) const;
    void AddParamBlockDesc(ParamBlockDesc2* desc);
    void RemoveParamBlockDesc(ParamBlockDesc2* desc);
    void ClearParamBlockDescs();

    // Creates the P_AUTO_CONSTRUCT blocks as the owner's references.
    void MakeAutoParamBlocks(ReferenceMaker* owner);
    // The master dialog of obj: a parameter map for every block of obj that
    // has an automatic rollup or a Qt widget, among the descriptors obj uses
    // (its block's own, or one IsParamBlockDesc2Used accepts). It becomes
    // the current master.
    IAutoMParamDlg* CreateParamDlgs(HWND editor, IMtlParams* params, ReferenceTarget* obj);
    IAutoMParamDlg* GetMasterDlg() const { return master_; }
    void MasterDlgDeleted(IAutoMParamDlg* dialog);
    void SetUserDlgProc(ParamBlockDesc2* desc, ParamMap2UserDlgProc* proc = nullptr);
    void SetUserDlgProc(ParamBlockDesc2* desc, MapID map, ParamMap2UserDlgProc* proc);
    // Marks the parameter's controls for redrawing; recorded for tests.
    void InvalidateUI(ParamBlockDesc2* desc, ParamID id = -1, int tabIndex = -1);
    struct Invalidation {
        BlockID block;
        ParamID param;
        int tabIndex;
    };
    const std::vector<Invalidation>& Invalidations() const { return invalidations_; }

    // The Qt panel the host shows for a block (null: none).
    virtual QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& block, MapID map, MSTR& rollupTitle,
                                    int& rollupFlags, int& rollupCategory);

private:
    std::vector<ParamBlockDesc2*> pbDescs_;
    // The same descriptors by id (in the order added) and as a set, so a
    // class with thousands of run-time blocks still answers at once.
    std::unordered_map<BlockID, std::vector<ParamBlockDesc2*>> byId_;
    std::unordered_set<ParamBlockDesc2*> held_;
    IAutoMParamDlg* master_ = nullptr;
    std::vector<Invalidation> invalidations_;
};

class MAXSDK_API IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x82, 0); }
    ParamBlockDesc2* GetDesc() const { return desc_; }
    // Points the block at another descriptor with the same parameters (the
    // values stay, matched by position).
    void SetDesc(ParamBlockDesc2* desc);
    BlockID ID() const { return desc_ != nullptr ? desc_->ID : static_cast<BlockID>(-1); }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    int NumParams();
    int IDtoIndex(ParamID id) const;
    ParamID IndextoID(int index) const;
    ParamType2 GetParameterType(ParamID id) const;
    ParamDef* GetParamDef(ParamID id) const;
    int Count(ParamID id);
    void SetCount(ParamID id, int count);

    BOOL GetValue(ParamID id, TimeValue t, float& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point2& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point4& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, AColor& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& value, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& value, Interval& valid, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, float value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point2& value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point3& value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point4& value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const AColor& value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MCHAR* value, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* value, int tabIndex = 0);

    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);

    Control* GetControllerByID(ParamID id, int tabIndex = 0);
    // The same by the parameter's index in the descriptor (null for an
    // index outside it).
    Control* GetControllerByIndex(int index, int tabIndex = 0);
    // Installs (or with null removes) the parameter's controller; with
    // preserveFrame0Value the controller first takes the value at time 0.
    void SetControllerByID(ParamID id, int tabIndex, Control* control, bool preserveFrame0Value = true);
    // The super class of controller the parameter takes (0: none).
    SClass_ID GetAnimParamControlType(ParamID id) const;

    // The block's parameter map while its rollup is open, else null.
    IParamMap2* GetMap(MapID id = 0) const;
    void SetMap(IParamMap2* map, MapID id = 0);

    ParamID LastNotifyParamID() const { return lastNotifyId_; }
    ParamID LastNotifyParamID(int& tabIndex) const
    {
        tabIndex = lastNotifyTab_;
        return lastNotifyId_;
    }

    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    // Values and descriptions of the parameters, so a block whose descriptor
    // is gone can be read back; references are stored by the scene.
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;

private:
    struct Entry {
        ParamValue value;
        ReferenceTarget* target = nullptr; // controller or referenced object
    };
    void syncParams();
    Entry* entry(ParamID id, int tabIndex);
    int slotOf(ParamID id, int tabIndex);
    BOOL readValue(ParamID id, TimeValue t, int tabIndex, Interval& valid, PB2Value& out, Point2& p2, Point3& p3,
                   Point4& p4, AColor& c);
    BOOL writeValue(ParamID id, TimeValue t, int tabIndex, PB2Value& value);

    ParamBlockDesc2* desc_;
    std::unique_ptr<ParamBlockDesc2> ownDesc_; // made by Load when the class no longer holds one
    std::vector<std::unique_ptr<std::u16string>> ownNames_;
    ReferenceMaker* owner_;
    // Values by parameter index of the descriptor, then table index.
    std::vector<std::vector<Entry>> params_;
    ParamID lastNotifyId_ = -1;
    int lastNotifyTab_ = -1;
    std::vector<std::pair<MapID, IParamMap2*>> maps_;
    std::u16string lastRead_;
};

MAXSDK_API IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
