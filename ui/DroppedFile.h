#pragma once

#include <optional>
#include <string>

class QMimeData;

// The path of the file a drop brings: the first item of the drop, when it is
// a local file that is not a folder; nothing otherwise.
std::optional<std::string> DroppedFile(const QMimeData& data);
