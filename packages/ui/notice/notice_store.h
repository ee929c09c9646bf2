#pragma once

#include "ui/l10n/byte_file.h"

namespace ui {

// The acknowledgement of the first-launch notice in `notice.json`: {"accepted":true}. The store
// knows no path; the application binds the two functions to the file.
class NoticeStore {
public:
    NoticeStore(ReadBytes read, WriteBytes write);

    // True only when the file holds an object whose `accepted` is the JSON value true; a
    // missing or unreadable file, or anything else in it, reads as not acknowledged.
    QCoro::Task<bool> accepted() const;
    // Records the acknowledgement; completes when the bytes are written. A failed write reaches
    // the caller.
    QCoro::Task<void> accept() const;

    static QByteArray acceptedBytes();
    static bool decode(const QByteArray& bytes);

private:
    ReadBytes read_;
    WriteBytes write_;
};

}  // namespace ui
