// How the console writes a duration for a person to read, everywhere: the
// command line's summary lines and tables, the journal's listings and
// reports, the window's notices. Three significant digits in the unit that
// suits the size: "643 µs", "1.08 ms", "12.3 ms", "643 ms", "2.05 s", "643 s".
// Machine formats (JUnit's seconds, JSON's microseconds) keep their own.
#pragma once

#include <QString>

#include <chrono>

namespace settlement {

QString durationText(std::chrono::microseconds duration);

} // namespace settlement
