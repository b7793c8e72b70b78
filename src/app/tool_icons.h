#pragma once

#include <QIcon>

namespace trawlix {

// The pictures of the tool bar and the menus, by their number: 1 stop, 2 add, 4 help,
// 5 exit, 7 image list, 8 settings, 9 full screen. The desktop theme's icon when it has
// one, else a drawing of ours in the colours of the palette it is shown in, at any size.
QIcon ToolIcon(int number);

}  // namespace trawlix
