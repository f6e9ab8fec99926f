// What can wait until a window shows: work done once its first paint is on
// the screen, so that the window does not wait for it.
#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace settlement {

// Runs work once, on the window's thread, as soon as the window's first
// paint is done; a window that is not painted (shown minimised, its updates
// off) gets it `latest` after it is shown. Nothing is done when the window is
// destroyed first.
void afterFirstPaint(QWidget &window, std::function<void()> work,
                     std::chrono::milliseconds latest = std::chrono::milliseconds(500));

} // namespace settlement
