#pragma once

#include <functional>

class QWidget;

namespace trawlix::testing {

// Runs act on the next modal dialog as soon as it is shown, from inside its event loop,
// as a user at the screen would. The action must close the dialog.
void WhenModalShows(std::function<void(QWidget* dialog)> act);

}  // namespace trawlix::testing
