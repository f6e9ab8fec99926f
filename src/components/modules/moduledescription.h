// What a component module says of itself (since module ABI 1.1): its name,
// its own version and its vendor, each empty where it says nothing.
#pragma once

#include <QString>

namespace settlement {

struct ModuleDescription
{
    QString name;
    QString version;
    QString vendor;

    bool isEmpty() const { return name.isEmpty() && version.isEmpty() && vendor.isEmpty(); }
    friend bool operator==(const ModuleDescription &, const ModuleDescription &) = default;
};

} // namespace settlement
