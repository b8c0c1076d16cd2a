// Stands in for the X11 backend in builds that do not have it, so that choosing a
// display says plainly why there is none instead of failing to link.
#include "backend.h"

namespace marsh::display {

std::unique_ptr<Backend> makeX11Backend(std::string &why)
{
    why = "this build has no X11 display";
    return nullptr;
}

}  // namespace marsh::display
