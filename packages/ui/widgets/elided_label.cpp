#include "ui/widgets/elided_label.h"

#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QPainter>
#include <QStringList>

#include <vector>

namespace ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
    keepFigureRoom();
}

// Layouts ignore the hint of an ignored size policy but honour a minimum set on the widget.
void ElidedLabel::keepFigureRoom() { setMinimumWidth(figureLeadWidth(text_, fontMetrics())); }

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    keepFigureRoom();
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

namespace {

constexpr QChar kEllipsis(0x2026);
constexpr QChar kPdiMark(0x2069);

bool isUnit(QStringView word) {
    static const QStringList units = {QStringLiteral("km"), QStringLiteral("m"), QStringLiteral("km/h"),
                                      QStringLiteral("mi"), QStringLiteral("s"), QStringLiteral("min"),
                                      QStringLiteral("h"),  QStringLiteral("%")};
    for (const QString& u : units) {
        if (word == u) return true;
    }
    return false;
}

// For each position, whether a cut may fall just before it, and the isolates still open there.
struct Cuts {
    std::vector<bool> allowed;
    std::vector<int> open;
    // The end of the first figure, or -1.
    int firstFigureEnd = -1;
};

Cuts cutsOf(const QString& text) {
    const int n = static_cast<int>(text.size());
    Cuts cuts;
    cuts.allowed.assign(static_cast<std::size_t>(n + 1), true);
    cuts.open.assign(static_cast<std::size_t>(n + 1), 0);
    // Isolates: a left-to-right or right-to-left one is a formatter's figure or code, kept whole;
    // a first-strong one is a name, cut inside like any words but closed after the ellipsis.
    std::vector<std::pair<int, bool>> stack;
    int firstKept = -1;
    for (int i = 0; i < n; ++i) {
        cuts.open[static_cast<std::size_t>(i)] = static_cast<int>(stack.size());
        const QChar::Direction d = text.at(i).direction();
        if (d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI) {
            stack.emplace_back(i, d != QChar::DirFSI);
        } else if (d == QChar::DirPDI && !stack.empty()) {
            const auto [start, kept] = stack.back();
            stack.pop_back();
            if (kept) {
                for (int k = start + 1; k <= i; ++k) cuts.allowed[static_cast<std::size_t>(k)] = false;
                if (firstKept < 0) firstKept = i + 1;
            }
        }
    }
    cuts.open[static_cast<std::size_t>(n)] = static_cast<int>(stack.size());
    // Words with a digit, with the unit after them.
    int figureEnd = -1;
    for (int i = 0; i < n;) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        int end = i;
        bool digit = false;
        while (end < n && !text.at(end).isSpace()) {
            digit = digit || text.at(end).isDigit();
            ++end;
        }
        if (digit) {
            int unitEnd = end + 1;
            while (unitEnd < n && !text.at(unitEnd).isSpace()) ++unitEnd;
            if (end < n && unitEnd > end + 1 && isUnit(QStringView(text).mid(end + 1, unitEnd - end - 1)))
                end = unitEnd;
            for (int k = i + 1; k < end; ++k) cuts.allowed[static_cast<std::size_t>(k)] = false;
            if (figureEnd < 0) figureEnd = end;
        }
        i = end;
    }
    if (firstKept >= 0 && figureEnd >= 0) {
        cuts.firstFigureEnd = std::min(firstKept, figureEnd);
    } else {
        cuts.firstFigureEnd = std::max(firstKept, figureEnd);
    }
    // Never between a letter and the marks that join it.
    for (int i = 1; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isLowSurrogate() || c.isMark() || c.unicode() == 0x200C || c.unicode() == 0x200D) {
            cuts.allowed[static_cast<std::size_t>(i)] = false;
        }
    }
    // A figure inside a kept isolate ends with it.
    while (cuts.firstFigureEnd > 0 && cuts.firstFigureEnd < n &&
           !cuts.allowed[static_cast<std::size_t>(cuts.firstFigureEnd)]) {
        ++cuts.firstFigureEnd;
    }
    return cuts;
}

QString cutAt(const QString& text, const Cuts& cuts, int at) {
    QString head = text.left(at);
    // No separator left dangling before the ellipsis.
    int open = cuts.open[static_cast<std::size_t>(at)];
    while (!head.isEmpty() && (head.back().isSpace() || head.back() == QChar(0x00B7))) head.chop(1);
    QString shown = head + kEllipsis;
    for (int i = 0; i < open; ++i) shown += kPdiMark;
    return shown;
}

}  // namespace

QString elideKeepingFigures(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const Cuts cuts = cutsOf(text);
    // The measure is of the shaped result, so a cut after a joining letter (which changes its
    // form) is measured as drawn.
    int last = -1;
    for (int at = static_cast<int>(text.size()) - 1; at > 0; --at) {
        if (!cuts.allowed[static_cast<std::size_t>(at)]) continue;
        last = at;
        const QString shown = cutAt(text, cuts, at);
        if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
    // Nothing fits: the first figure still shows whole.
    if (cuts.firstFigureEnd > 0) {
        if (cuts.firstFigureEnd >= static_cast<int>(text.size())) return text;
        return cutAt(text, cuts, cuts.firstFigureEnd);
    }
    return last > 0 ? cutAt(text, cuts, last) : QString(kEllipsis);
}

int figureLeadWidth(const QString& text, const QFontMetrics& metrics) {
    const Cuts cuts = cutsOf(text);
    if (cuts.firstFigureEnd <= 0) return 0;
    if (cuts.firstFigureEnd >= static_cast<int>(text.size())) return metrics.horizontalAdvance(text);
    return metrics.horizontalAdvance(cutAt(text, cuts, cuts.firstFigureEnd));
}

QString ElidedLabel::shownText() const { return elideKeepingFigures(text_, fontMetrics(), width()); }

QSize ElidedLabel::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(text_), fontMetrics().height()); }
// Never narrower than the first figure: a distance keeps its digits however narrow the card.
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(figureLeadWidth(text_, fontMetrics()), fontMetrics().height());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        keepFigureRoom();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The line reads in its own direction, so a Latin name in a right-to-left page is cut at its
    // end, on the right; it still sits at the widget's leading edge.
    p.setLayoutDirection(ownDirection(text_, layoutDirection()));
    p.drawText(rect(), leadingEdge(layoutDirection()) | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace ui
