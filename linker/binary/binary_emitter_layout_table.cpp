// The emitter's last step: the layout table of its recorded graphs, from
// the node indices, input slots and consumer lists that finalize left.
#include "linker/binary_emitter.h"

#include "linker/layout_table.h"
#include "linker/link_workspace.h"

bool BinaryEmitter::writeLayoutTable(LinkerString& out) const
{
    if (layoutKeys.empty()) {
        return false;
    }
    LayoutTable table(layoutKeys);
    fillLayoutTable(table, inputs, fixedInputs, nodes);
    table.write(out);
    return true;
}
