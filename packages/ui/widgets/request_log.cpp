/*
 * Turns log entries into display rows and builds labels from them once, in the constructor. The
 * entries are not replaced afterwards, so showing newer requests takes a new widget. The same row
 * conversion serves callers who want the displayed texts without reading the labels.
 */
#include "ui/widgets/request_log.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ui {
namespace {

// Pads with a leading zero: 7 becomes "07", while 12 stays as it is.
QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// A 1 px divider between rows.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Without this a plain QWidget would not paint its palette's window colour, and the line would
    // be invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, AppColors::color(AppColors::surfaceContainerHigh));
    line->setPalette(p);
    return line;
}

}  // namespace

RequestLog::Row RequestLog::rowOf(const foundation::RequestLogEntry& entry) {
    const auto f = entry.time.fields();
    Row row;
    row.time = twoDigits(f.hour) + u':' + twoDigits(f.minute) + u':' + twoDigits(f.second);
    row.request = entry.method + u' ' + entry.path;
    row.status = QString::number(entry.status);
    // The limit itself counts as a warning: 399 gets the success colour, 400 the warning one.
    row.statusColor = AppColors::color(entry.status >= 400 ? AppColors::warningValue : AppColors::success);
    return row;
}

std::vector<RequestLog::Row> RequestLog::rows() const {
    std::vector<Row> out;
    for (const auto& entry : entries_) {
        // Null entries are skipped, so there can be fewer rows than entries and a row's index need
        // not match its entry's.
        if (entry) out.push_back(rowOf(*entry));
    }
    return out;
}

RequestLog::RequestLog(std::vector<foundation::RequestLogEntryPtr> entries, QWidget* parent)
    : CardFrame(parent), entries_(std::move(entries)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    const std::vector<Row> shown = rows();
    // Tests the rows rather than the entries, so a list holding only null pointers also shows the
    // empty text.
    if (shown.empty()) {
        empty_ = new QLabel(pick(UiLocalizations::current(), QStringLiteral("No requests yet."),
                                 QStringLiteral("هنوز درخواستی نیامده.")),
                            this);
        applyTextStyle(empty_, AppTypography::caption());
        empty_->setContentsMargins(13, 13, 13, 13);
        column->addWidget(empty_);
        return;
    }
    const QFont code = AppTypography::code().font();
    bool first = true;
    for (const Row& row : shown) {
        // Placed before each row but the first, which gives three rows two dividers and none at
        // the outer edges.
        if (!first) column->addWidget(divider(this));
        first = false;
        auto* line = new QHBoxLayout;
        line->setContentsMargins(13, 10, 13, 10);
        line->setSpacing(12);
        auto* time = new QLabel(row.time, this);
        time->setFont(code);
        setTextColor(time, AppColors::muted);
        auto* request = new ElidedLabel(row.request, this);
        request->setFont(code);
        request->setColor(AppColors::color(AppColors::ink));
        auto* status = new QLabel(row.status, this);
        status->setFont(code);
        QPalette p = status->palette();
        p.setColor(QPalette::WindowText, row.statusColor);
        status->setPalette(p);
        line->addWidget(time);
        // The request takes the spare width, so the time and status keep theirs and the long text
        // is the one elided.
        line->addWidget(request, 1);
        line->addWidget(status);
        column->addLayout(line);
    }
}

}  // namespace ui
