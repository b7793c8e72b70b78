#pragma once

#include <QIcon>

namespace trawlix {

// The desktop entry's id: the window's application id, and the icon's name in the theme.
inline constexpr char kAppId[] = "example.trawlix.Trawlix";

// The program's icon for its windows: the theme's, when Trawlix is installed, otherwise
// the one built into the program, drawn from its SVG at the usual sizes.
QIcon ProgramIcon();

}  // namespace trawlix
