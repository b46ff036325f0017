/*
 * Builds a parameter block's table of definitions from C variadic lists. The constructor and
 * AddParam hand their list to readParam, which reads a parameter's fixed fields and passes each
 * option tag to readOption, which in turn uses readValue for typed operands; ParamOption enters at
 * readOption for a definition already in the table. A va_list carries no types, so the reads must
 * follow the caller's order and types exactly, and an operand that cannot be read ends the list.
 * The remaining methods look up or change entries by ID, index or map.
 */
#include <iparamb2.h>

#include <cstdarg>
#include <cstring>

// Reads the variadic lists of ParamBlockDesc2. Every operand is read with
// the type the list's rules give it, so an unknown option ends the reading.
class ParamListReader {
public:
    // One value of a parameter of that type; false when the type has no
    // variadic value form.
    static bool readValue(ParamType2 type, va_list* ap, ParamValue& value)
    {
        ParamType2 t = base_type(type);
        if (is_float_type(t)) {
            // A float passed through an ellipsis is promoted to double, so it has to be read as
            // double and narrowed.
            value.f = static_cast<float>(va_arg(*ap, double));
        } else if (is_int_type(t)) {
            value.i = va_arg(*ap, int);
        } else if (t == TYPE_POINT2) {
            // Point2 travels by value, whereas the Point3, Point4 and AColor branches read a
            // pointer.
            value.p2 = va_arg(*ap, Point2);
        } else if (is_point3_type(t)) {
            // A null pointer still uses up its operand; value keeps what it held and the read
            // counts as done.
            if (const Point3* p = va_arg(*ap, const Point3*)) {
                value.p3 = *p;
            }
        } else if (t == TYPE_POINT4) {
            if (const Point4* p = va_arg(*ap, const Point4*)) {
                value.p4 = *p;
            }
        } else if (t == TYPE_FRGBA) {
            if (const AColor* c = va_arg(*ap, const AColor*)) {
                value.p4 = Point4(c->r, c->g, c->b, c->a);
            }
        } else if (is_string_type(t)) {
            value.s = MSTR(va_arg(*ap, const MCHAR*));
        } else if (is_ref_type(t)) {
            (void)va_arg(*ap, ReferenceTarget*);
        } else {
            return false;
        }
        // Reference types get here too: their operand is taken off the list but not stored, so the
        // next read still lines up.
        return true;
    }

    // Reads the operands of one option into def. False means that the position in the list is
    // lost, and the caller must read nothing more from it.
    static bool readOption(ParamDef& def, int tag, va_list* ap)
    {
        switch (tag) {
        case p_default:
        // Both tags write the same field, so the later one in a list wins.
        case p_ms_default:
            def.has_default = true;
            return readValue(def.type, ap, def.def);
        case p_range:
            def.has_range = true;
            // The && fixes the order: the low bound is read first, and the high bound only if that
            // worked.
            return readValue(def.type, ap, def.range_low) && readValue(def.type, ap, def.range_high);
        case p_ui: {
            def.ctrl_type = va_arg(*ap, int);
            def.ctrl_IDs.clear();
            // A spinner has four operands after its type. For example 1, 101, 102, 0.1 leaves
            // ctrl_IDs as {101, 102}; the scale has to be passed as a floating value because it is
            // read as a double.
            if (def.ctrl_type == TYPE_SPINNER) {
                (void)va_arg(*ap, int); // edit type
                def.ctrl_IDs.push_back(va_arg(*ap, int));
                def.ctrl_IDs.push_back(va_arg(*ap, int));
                (void)va_arg(*ap, double); // scale
            } else if (def.ctrl_type == TYPE_RADIO) {
                int count = va_arg(*ap, int);
                // At most 64 IDs are stored. With a count of 70 the last 6 stay unread, so the
                // option fails below; a count of zero or less reads none.
                for (int i = 0; i < count && i < 64; ++i) {
                    def.ctrl_IDs.push_back(va_arg(*ap, int));
                }
                if (count > 64) {
                    return false;
                }
            } else {
                def.ctrl_IDs.push_back(va_arg(*ap, int));
            }
            return true;
        }
        case p_accessor:
            def.accessor = va_arg(*ap, PBAccessor*);
            return true;
        case p_caption:
            def.caption = va_arg(*ap, int);
            return true;
        case p_file_types:
            def.file_types = va_arg(*ap, int);
            return true;
        case p_tooltip:
            def.tooltip = va_arg(*ap, int);
            return true;
        case p_init_file:
            def.init_file = va_arg(*ap, const MCHAR*);
            return true;
        case p_assetTypeID:
            def.asset_type_id = va_arg(*ap, int);
            return true;
        default:
            return false;
        }
    }

    // id, internalName, type, flags, localNameRes, options..., p_end
    static bool readParam(ParamBlockDesc2& desc, ParamID id, va_list* ap)
    {
        ParamDef def;
        // The ID comes in separately because the callers already have it: the constructor reads it
        // to test for p_end, and AddParam has it as a named argument.
        def.ID = id;
        def.int_name = va_arg(*ap, const MCHAR*);
        def.type = va_arg(*ap, int);
        def.flags = va_arg(*ap, int);
        def.local_name = va_arg(*ap, int);
        bool ok = true;
        // The parameter's own p_end is consumed here, so the constructor's next read is an ID or
        // the p_end that closes the block. A block list therefore ends in two p_end values, one
        // for the last parameter and one for the block.
        for (int tag = va_arg(*ap, int); tag != p_end; tag = va_arg(*ap, int)) {
            if (!readOption(def, tag, ap)) {
                ok = false;
                break;
            }
        }
        // The duplicate test follows the options so that the list is read past them. A second
        // definition with the same ID is dropped and the first stays, whereas one with an
        // unreadable option is still added with what was read before it.
        if (desc.IDtoIndex(id) >= 0) {
            ok = false;
        } else {
            desc.paramdefs_.push_back(def);
        }
        if (!ok) {
            desc.valid_ = false;
        }
        return ok;
    }
};

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* internalName, StringResID localName, ClassDesc2* classDesc,
                                 int blockFlags, ...)
    : ID(id), int_name(internalName), local_name(localName), cd(classDesc), flags(blockFlags)
{
    va_list ap;
    va_start(ap, blockFlags);
    // The flags decide which operands stand before the first parameter: one for P_AUTO_CONSTRUCT,
    // then five for P_AUTO_UI, in this order. Passing a flag without its operands would shift each
    // read after it.
    if (flags & P_AUTO_CONSTRUCT) {
        ref_no = va_arg(ap, int);
    }
    if (flags & P_AUTO_UI) {
        dlg_template = va_arg(ap, int);
        title = va_arg(ap, int);
        test_flags = va_arg(ap, int);
        rollup_flags = va_arg(ap, int);
        dlgProc = va_arg(ap, ParamMap2UserDlgProc*);
    }
    // After a failure the position in the list is unknown, so reading stops; parameters added
    // before it stay in the table.
    for (int param = va_arg(ap, int); param != p_end; param = va_arg(ap, int)) {
        if (!ParamListReader::readParam(*this, static_cast<ParamID>(param), &ap)) {
            break;
        }
    }
    va_end(ap);
    // Registration comes last, so the class descriptor receives a block whose definitions are
    // already in place.
    if (cd != nullptr) {
        cd->AddParamBlockDesc(this);
    }
}

ParamBlockDesc2::~ParamBlockDesc2() = default;

// Linear search that gives the position in paramdefs_, or -1. Duplicates are refused on adding, so
// at most one entry added here can match.
int ParamBlockDesc2::IDtoIndex(ParamID id) const
{
    for (std::size_t i = 0; i < paramdefs_.size(); ++i) {
        if (paramdefs_[i].ID == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const
{
    // An index outside 0 to Count() - 1 gives the ID -1, converted to ParamID.
    return index >= 0 && index < Count() ? paramdefs_[static_cast<std::size_t>(index)].ID : static_cast<ParamID>(-1);
}

// The reference points into paramdefs_ and should not be held while parameters are added, since
// growth can move the entries.
ParamDef& ParamBlockDesc2::GetParamDef(ParamID id)
{
    int index = IDtoIndex(id);
    if (index < 0) {
        // One placeholder serves the misses of every descriptor. It is reset each time, so a value
        // written to it reaches no block and is lost at the next miss.
        static ParamDef none;
        none = ParamDef();
        return none;
    }
    return paramdefs_[static_cast<std::size_t>(index)];
}

ParamDef* ParamBlockDesc2::GetParamDefByIndex(int index)
{
    return index >= 0 && index < Count() ? &paramdefs_[static_cast<std::size_t>(index)] : nullptr;
}

// Takes the same list as one constructor parameter, up to its p_end. The ID is an int narrowed
// later, because va_start does not allow a last named argument whose type default promotion would
// change.
bool ParamBlockDesc2::AddParam(int id, ...)
{
    va_list ap;
    va_start(ap, id);
    bool ok = ParamListReader::readParam(*this, static_cast<ParamID>(id), &ap);
    va_end(ap);
    return ok;
}

// Applies a single option, so no p_end is read. A failure here is only returned and leaves valid_
// alone.
bool ParamBlockDesc2::ParamOption(ParamID id, int option, ...)
{
    int index = IDtoIndex(id);
    if (index < 0) {
        return false;
    }
    va_list ap;
    va_start(ap, option);
    bool ok = ParamListReader::readOption(paramdefs_[static_cast<std::size_t>(index)], option, &ap);
    va_end(ap);
    return ok;
}

void ParamBlockDesc2::SetAccessor(ParamID id, PBAccessor* accessor)
{
    if (int index = IDtoIndex(id); index >= 0) {
        paramdefs_[static_cast<std::size_t>(index)].accessor = accessor;
    }
}

void ParamBlockDesc2::SetInitFile(ParamID id, const MCHAR* file)
{
    if (int index = IDtoIndex(id); index >= 0) {
        paramdefs_[static_cast<std::size_t>(index)].init_file = file;
    }
}

// Keeps one entry per map. A null proc is stored as well, and for map 0 it then hides dlgProc.
void ParamBlockDesc2::SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc)
{
    for (auto& entry : dlgProcs_) {
        if (entry.first == map) {
            entry.second = proc;
            return;
        }
    }
    dlgProcs_.emplace_back(map, proc);
}

// Clears each place that holds the pointer. The IParamMap2 destructor calls this before the
// procedure deletes itself, so that GetUserDlgProc cannot hand out a dead pointer.
void ParamBlockDesc2::ForgetUserDlgProc(ParamMap2UserDlgProc* proc)
{
    if (proc == nullptr) {
        return;
    }
    if (dlgProc == proc) {
        dlgProc = nullptr;
    }
    for (auto& entry : dlgProcs_) {
        if (entry.second == proc) {
            entry.second = nullptr;
        }
    }
}

// An entry for the map wins even when it holds null; only map 0 without an entry falls back to
// dlgProc.
ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID map) const
{
    for (const auto& entry : dlgProcs_) {
        if (entry.first == map) {
            return entry.second;
        }
    }
    return map == 0 ? dlgProc : nullptr;
}

bool ParamBlockDesc2::AddParamDef(const ParamDef& def)
{
    if (IDtoIndex(def.ID) >= 0) {
        return false;
    }
    paramdefs_.push_back(def);
    return true;
}
