// localizeMenu: a menu table written with string ids in its label and key fields
// becomes a table of texts, in place. Start with localizeMenu. A table is localized
// once per run: after the first pass its fields hold addresses, not ids.
#include "shell/localizemenu.h"
#include "shell/strings.h"

#include <marsh/muimaster.h>

namespace {

CONST_STRPTR textOfId(CONST_STRPTR field) { return getString(LONG((IPTR)field)); }

}  // namespace

void localizeMenu(struct NewMenu *menu)
{
    for (; menu->nm_Type != NM_END; menu++) {
        if (menu->nm_Label != NM_BARLABEL)
            menu->nm_Label = textOfId(menu->nm_Label);
        if (menu->nm_CommKey != nullptr)
            menu->nm_CommKey = textOfId(menu->nm_CommKey);
    }
}
