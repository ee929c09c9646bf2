#pragma once

#include "foundation/core/run_ticket.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place_hit.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/tap_surface.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace route_core {
class PlaceSuggester;
class TypeAhead;
}  // namespace route_core

namespace ui {

// How a screen draws the hits of its place search.
struct PlaceHitLook {
    QString objectName;
    QMargins margins;
    int spacing = 0;
    int iconSize = 20;
    int textSpacing = 0;
    TextStyle title;
    TextStyle address;
    // Off: a hit without an address shows its name alone.
    bool addressAlways = true;
    // The hover wash's corners.
    double radius = 0;
    // Off: reached by the mouse only.
    bool keyboard = true;
};

// One hit of a place search: a place icon, its name (its address when it has none) and the
// address below, each cut to one line.
class PlaceHitRow : public TapSurface {
    Q_OBJECT
public:
    PlaceHitRow(const route_core::PlaceHit& hit, const PlaceHitLook& look, QWidget* parent = nullptr);

protected:
    QPainterPath surfaceShape() const override;

private:
    double radius_;
};

// A place search on a line edit the screen frames and styles: suggestions a short while after
// typing, a full search on Enter, and below the hits as rows or a message in their place.
// Picking a hit emits `picked`; what the screen does with it is its own.
class PlaceSearchField : public QWidget {
    Q_OBJECT
public:
    struct Uses {
        // Outlives the field.
        route_core::PlaceSuggester* suggester = nullptr;
        // The full search. Its failure ends in `failure`.
        std::function<QCoro::Task<std::vector<route_core::PlaceHit>>(QString, std::optional<route_core::GeoPoint>)>
            search;
        // The words of a failure the search ended in (reported already), or none for a failure
        // that goes on to `run`.
        std::function<std::optional<QString>(const std::exception_ptr&)> failure;
        // Where the search looks first.
        std::function<std::optional<route_core::GeoPoint>()> near;
        // Runs an Enter's search to its end and takes what it throws.
        std::function<void(QCoro::Task<void>)> run;
        // The message for a search that found nothing and a failure's message, in the active
        // language: asked again when the language changes.
        std::function<QString(const QString& submitted)> nothingFoundText;
        std::function<QString(const QString& failure)> failureText;
    };
    struct Look {
        PlaceHitLook hit;
        TextStyle message;
        QMargins messageMargins;
        // Between the message and the hits.
        int spacing = 0;
        // Off: a message hides the hits it stands over.
        bool hitsUnderMessage = false;
        // In a right-to-left interface, a Latin text in the edit runs left to right.
        bool latinLeftToRight = false;
        // Where a failing handler of the field or its hits is reported: the owner's area word.
        QString area;
    };

    PlaceSearchField(QLineEdit* edit, Uses uses, Look look, QWidget* parent = nullptr);
    ~PlaceSearchField() override;

    QLineEdit* edit() const { return edit_; }
    const std::vector<route_core::PlaceHit>& hits() const { return hits_; }
    const QList<TapSurface*>& hitRows() const { return rows_; }
    bool searching() const { return searching_; }
    // The message shown in place of the hits, in the active language; empty for none.
    QString message() const;
    QLabel* messageLabel() const { return messageLabel_; }
    // A message or hits are shown.
    bool showsAnswer() const { return message_.has_value() || !hits_.empty(); }
    // The edit's text runs left to right against the interface.
    bool textLeftToRight() const { return textLtr_; }

    // What Enter runs.
    QCoro::Task<void> search();
    void pick(std::size_t index);
    // Empties the edit and drops every answer.
    void clear();
    // Drops the hits, the message and every answer on its way.
    void dropAnswers();

signals:
    // After every change of the hits, the message, the searching or the text's direction.
    void changed();
    void picked(const route_core::PlaceHit& hit);

protected:
    void changeEvent(QEvent* event) override;

private:
    void typed(const QString& text);
    void showHits(std::vector<route_core::PlaceHit> hits);
    void followText();
    void refresh();

    QLineEdit* edit_;
    Uses uses_;
    Look look_;
    std::unique_ptr<route_core::TypeAhead> ahead_;
    QLabel* messageLabel_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    QList<TapSurface*> rows_;
    std::vector<route_core::PlaceHit> hits_;
    // Kept as what happened, not as words, so that a change of language rewords it.
    struct Message {
        bool nothingFound = false;
        QString text;  // the submitted text, or the failure's message
    };
    std::optional<Message> message_;
    bool searching_ = false;
    bool textLtr_ = false;
    // Each typed text, search and pick voids the answers before it; the newest search owns
    // the spinner.
    foundation::RunTickets requests_;
    foundation::RunTickets searches_;
};

}  // namespace ui
