// Starting the window where no display can be opened. Qt then gives up with
// its own fatal message and aborts (status 134); the console says instead, in
// its own words, that the window needs a display and that `run` needs none,
// and ends with the status of bad usage.
#pragma once

namespace settlement {

// Held around the construction of the application object: while it lives, a
// failure to open any display ends the program so.
class DisplayNeeded
{
public:
    DisplayNeeded();
    ~DisplayNeeded();
    DisplayNeeded(const DisplayNeeded &) = delete;
    DisplayNeeded &operator=(const DisplayNeeded &) = delete;
};

} // namespace settlement
