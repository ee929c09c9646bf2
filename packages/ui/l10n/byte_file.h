#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ui {

// The two functions a small settings store sees of its file: the bytes, or none when the file
// does not exist; and a whole-file write that completes once the bytes are flushed.
using ReadBytes = std::function<QCoro::Task<std::optional<QByteArray>>()>;
using WriteBytes = std::function<QCoro::Task<void>(QByteArray)>;

}  // namespace ui
