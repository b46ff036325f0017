// The bitmap manager's switches, shared inside the library.
#pragma once

namespace BitmapControls {

bool createFails();
bool directStorageAccess();

} // namespace BitmapControls
