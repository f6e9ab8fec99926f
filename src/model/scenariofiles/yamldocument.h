// The one YAML document of a scenario file as a tree of scalars, sequences and
// mappings, each node with the line and column where it starts, so that
// whatever reads the tree can say where a file is wrong. Read with libyaml.
// Aliases, a second document and nesting deeper than a scenario file needs are
// refused; tags and anchors are ignored.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace settlement {

struct YamlNode
{
    enum class Kind { Scalar, Sequence, Mapping };

    Kind kind = Kind::Scalar;
    // From 1; the column counts characters.
    int line = 1;
    int column = 1;
    // A scalar's text, and whether it was written without quotes or a block
    // indicator (the only way to write true, false and an empty value).
    QString text;
    bool plain = false;
    // A sequence's items; a mapping's keys and values, alternating.
    std::vector<YamlNode> items;
};

// Nesting deeper than this is refused before the tree grows.
inline constexpr int YamlMaxDepth = 16;

// Raises Error(ErrorKind::Usage, "FILE:LINE:COLUMN: ...") when text is no YAML
// document, or more than one; fileName is only for the messages.
YamlNode parseYamlDocument(const QByteArray &text, const QString &fileName);

} // namespace settlement
