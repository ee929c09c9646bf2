#pragma once

#include "foundation/loopback/control_types.h"
#include "ui/widgets/card_frame.h"

#include <vector>

class QLabel;

namespace ui {

// The served control requests, one row each: time of day, method and path, status.
class RequestLog : public CardFrame {
    Q_OBJECT
public:
    explicit RequestLog(std::vector<foundation::RequestLogEntryPtr> entries, QWidget* parent = nullptr);

    struct Row {
        QString time;
        QString request;
        QString status;
        QColor statusColor;
    };
    // What each row shows, in order.
    std::vector<Row> rows() const;
    static Row rowOf(const foundation::RequestLogEntry& entry);
    // The empty text, or null while there are entries.
    QLabel* emptyLabel() const { return empty_; }

private:
    std::vector<foundation::RequestLogEntryPtr> entries_;
    QLabel* empty_ = nullptr;
};

}  // namespace ui
