#pragma once

namespace trawlix {

// Who makes Trawlix and where to find it; the window, the help page and the About box
// show these.
inline constexpr char kProductTitle[] = "Trawlix 1.70";
inline constexpr char kHomePage[] = "https://trawlix.example/";
inline constexpr char kMailAddress[] = "trawlix@trawlix.example";
inline constexpr char kMakerNotice[] = "Made by the Trawlix team";

}  // namespace trawlix
