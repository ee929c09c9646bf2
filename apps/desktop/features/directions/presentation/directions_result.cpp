/*
 * Presents the outcome of a route request below the form: an error box, or a summary with a name
 * field and a save button. refresh() follows the controller's state and builds a save form for
 * each new route, keeping it as long as the route stays equal, so a typed name survives other
 * changes. save() runs as a coroutine that marks the form as saving, waits for the controller, and
 * then closes the dialog or makes the button usable again. The free functions at the top compose
 * the texts shown in the form.
 */
#include "features/directions/presentation/directions_result.h"

#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/directions_texts.h"
#include "features/routing/presentation/routing_attribution.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_labels.h"
#include "l10n/localize_message.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("directions");

// The summary as rich text: Latin figures (with their decimal and time separators) in the
// monospace face, the words in the label's own; Persian digits stay in the reading face, which
// has them.
QString figuresMonospaced(const QString& text) {
    // A match starts and ends with a digit, so separators count only between digits: "12.5 km"
    // gives "12.5", and in "1:05, then" the comma stays outside.
    static const QRegularExpression figures(QStringLiteral("[0-9](?:[0-9.,:]*[0-9])?"));
    QString html;
    qsizetype at = 0;
    for (auto it = figures.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Each piece is escaped on its own, because the match positions refer to the raw text.
        // Line breaks are replaced last, as escaping would turn the added tags into visible text.
        html += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"font-family: '%1';\">%2</span>")
                    .arg(QString::fromLatin1(ui::kJetBrainsMono), m.captured().toHtmlEscaped());
        at = m.capturedEnd();
    }
    html += text.mid(at).toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString hex(QRgb c) { return ui::AppColors::hex(c); }

}  // namespace

QString directionsDefaultName(const AppLocalizations& l10n, const DirectionsState& s) {
    const bool fa = l10n.localeName() == QLatin1String("fa");
    const auto part = [&](const QString& text) {
        if (!fa || text.isRightToLeft()) return text;
        // U+2066 and U+2069 open and close a left-to-right isolate, so the part can't reorder the
        // Persian words around it.
        return QChar(0x2066) + text + QChar(0x2069);
    };
    const QString start = part(s.start ? s.start->name : AppLabels::directionsEndLabel(l10n, DirectionsEnd::start));
    const QString destination =
        part(s.destination ? s.destination->name : AppLabels::directionsEndLabel(l10n, DirectionsEnd::destination));
    // Stops Home and Office with a pickup at Cafe give "Home to Office via Cafe"; without a start
    // it begins with the label "Start". The pickup comes last although it lies between the two,
    // and is left out when not set.
    QString name = start + pick(l10n, QStringLiteral(" to "), QStringLiteral(" تا ")) + destination;
    if (s.pickup) name += pick(l10n, QStringLiteral(" via "), QStringLiteral(" از راه ")) + part(s.pickup->name);
    return name;
}

QString travelBy(const AppLocalizations& l10n, route_core::TravelMode mode, const QString& duration) {
    switch (mode) {
        case route_core::TravelMode::car:
            return duration + pick(l10n, QStringLiteral(" by car"), QStringLiteral(" با خودرو"));
        case route_core::TravelMode::bike:
            return duration + pick(l10n, QStringLiteral(" by bike"), QStringLiteral(" با دوچرخه"));
        // Foot leaves the switch and takes the return below, which also covers a value outside the
        // enum.
        case route_core::TravelMode::foot: break;
    }
    return duration + pick(l10n, QStringLiteral(" on foot"), QStringLiteral(" پیاده"));
}

DirectionsResult::DirectionsResult(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent)
    : QWidget(parent), uses_(uses), controller_(controller) {
    setObjectName(QStringLiteral("directionsResult"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    error_ = new QWidget(this);
    error_->setObjectName(QStringLiteral("directionsError"));
    error_->setAttribute(Qt::WA_StyledBackground);
    error_->setStyleSheet(QStringLiteral("#directionsError { background: %1; border-radius: 12px; }")
                              .arg(hex(ui::AppColors::errorContainer)));
    auto* errorRow = new QHBoxLayout(error_);
    errorRow->setContentsMargins(14, 12, 14, 12);
    errorRow->setSpacing(10);
    auto* icon = new QLabel(error_);
    icon->setPixmap(
        ui::AppIcons::pixmap(ui::AppIcon::errorOutline, 18, QColor(ui::AppColors::error), devicePixelRatioF()));
    icon->setFixedSize(18, 18);
    errorRow->addWidget(icon, 0, Qt::AlignTop);
    errorText_ = ui::textLabel(QString(), ui::AppTypography::caption().withColor(ui::AppColors::error), error_);
    errorText_->setObjectName(QStringLiteral("directionsErrorText"));
    errorText_->setWordWrap(true);
    errorRow->addWidget(errorText_, 1, Qt::AlignTop);
    column->addWidget(error_);

    connect(&controller, &Notifier::changed, this, &DirectionsResult::refresh);
    // Sets the first state, as the signal only reports later changes. If the controller already
    // has a route, the save form is built here.
    refresh();
}

// Asks for the box's own hidden flag, so the answer is right even while the window isn't on
// screen; isVisible() would be false then.
bool DirectionsResult::showsError() const { return !error_->isHidden(); }

void DirectionsResult::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void DirectionsResult::refresh() {
    const DirectionsState& s = controller_.state();
    const AppLocalizations& l10n = AppLocalizations::current();
    error_->setVisible(s.error.has_value());
    if (s.error) errorText_->setText(AppLabels::shownMessage(l10n, *s.error));

    // Routes are compared by value, so an equal route keeps its form and the name typed in it.
    // Without a route the branch runs on each refresh, and once the form is gone it has nothing
    // left to remove.
    if (s.route != formRoute_ || !s.route) {
        formRoute_ = s.route;
        if (saveForm_) {
            saveForm_->hide();
            // The labels, field and button are children of the form and die with it, so their
            // pointers are cleared together. The accessors then return null until another form is
            // built.
            saveForm_->deleteLater();
            saveForm_ = nullptr;
            summary_ = nullptr;
            name_ = nullptr;
            nameLabel_ = nullptr;
            save_ = nullptr;
            attribution_ = nullptr;
        }
        saving_ = false;
        if (s.route) {
            buildSaveForm();
            // Sent before the texts below are set, so a slot called directly still finds the
            // summary empty.
            emit saveFormShown();
        }
    }
    if (!saveForm_) return;
    // An error only hides the form; the name typed in it is still there when the error goes.
    saveForm_->setVisible(!s.error);

    // The route is certain to be set here, because a form exists only while there is one.
    QString summary = ui::Fmt::km(route_core::pathLength(s.route->points));
    if (s.duration) {
        summary +=
            QStringLiteral(" · ") + travelBy(l10n, s.mode, ui::duration(ui::UiLocalizations::current(), *s.duration));
    }
    // Pauses get a line of their own and aren't added to the travel time. When they add up to
    // zero, the line is left out.
    foundation::Micros pauses{0};
    for (const route_core::Waypoint& w : s.route->waypoints) pauses += w.pause;
    if (pauses.count() >= 1) {
        summary += QStringLiteral("\n+ ") + ui::duration(ui::UiLocalizations::current(), pauses) +
                   pick(l10n, QStringLiteral(" at pickup"), QStringLiteral(" انتظار برای مسافر"));
    }
    summaryText_ = summary;
    // The language sets the line's direction; the text would take it from its first figures.
    summary_->setText(
        QStringLiteral("<div dir=\"%1\">%2</div>")
            .arg(l10n.isFa() ? QStringLiteral("rtl") : QStringLiteral("ltr"), figuresMonospaced(summary)));
    save_->setText(T(QStringLiteral("Save route"), QStringLiteral("ذخیره‌ی مسیر")));
    save_->setEnabled(!saving_);
    nameLabel_->setText(T(QStringLiteral("Name"), QStringLiteral("نام")));
}

void DirectionsResult::buildSaveForm() {
    saveForm_ = new QWidget(this);
    saveForm_->setObjectName(QStringLiteral("directionsSaveForm"));
    auto* column = new QVBoxLayout(saveForm_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const ui::TextStyle figures = ui::AppTypography::readoutValue().withSize(20).withWeight(600);
    // The label takes the readout's size and weight but the body's family; figuresMonospaced()
    // changes the face for the figures alone.
    summary_ = ui::textLabel(QString(), figures.withFamily(ui::AppTypography::body().family), saveForm_);
    summary_->setObjectName(QStringLiteral("directionsSummary"));
    summary_->setTextFormat(Qt::RichText);
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    nameLabel_ = ui::textLabel(QString(), ui::AppTypography::caption().withSize(12), saveForm_);
    auto* nameBox = new QVBoxLayout;
    nameBox->setSpacing(4);
    nameBox->addWidget(nameLabel_);
    name_ = new QLineEdit(saveForm_);
    name_->setObjectName(QStringLiteral("directionsName"));
    ui::AppTheme::styleInput(name_);
    // Filled in only when the form is built. A language change runs refresh(), which leaves the
    // field alone, so it can't overwrite what the user typed.
    name_->setText(directionsDefaultName(AppLocalizations::current(), controller_.state()));
    // Setting the text leaves the cursor at the end; moving it to the front shows the beginning of
    // a long name.
    name_->setCursorPosition(0);
    nameBox->addWidget(name_);
    column->addLayout(nameBox);
    save_ = new QPushButton(saveForm_);
    save_->setObjectName(QStringLiteral("directionsSave"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::primary);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (saving_) return;
        guarded(kArea, this, save());
    });
    column->addWidget(save_);
    attribution_ = new RoutingAttribution(uses_.routing, saveForm_);
    attribution_->setObjectName(QStringLiteral("directionsAttribution"));
    column->addWidget(attribution_);
    layout()->addWidget(saveForm_);
}

// The widgets may be gone when the wait ends, so the dialog, the snack host and the form are
// looked up beforehand and held in pointers that turn null on deletion. Members are touched after
// the wait only if both this widget and the form it began with still exist.
QCoro::Task<void> DirectionsResult::save() {
    saving_ = true;
    refresh();
    QPointer<DirectionsResult> self(this);
    // Null when the window isn't a dialog; a successful save then only makes the button usable
    // again.
    QPointer<QDialog> dialog(qobject_cast<QDialog*>(window()));
    QPointer<SnackHost> snacks(SnackHost::of(this));
    const QString prefix = T(QStringLiteral("Could not save: "), QStringLiteral("ذخیره نشد: "));
    QPointer<QWidget> form(saveForm_);
    std::optional<route_core::SavedRoute> saved;
    try {
        auto saving = controller_.save(name_->text());
        saved = co_await std::move(saving);
    } catch (const foundation::Exception& e) {
        foundation::reportCurrent(kArea);
        if (snacks) {
            const AppLocalizations& l10n = AppLocalizations::current();
            snacks->show(prefix + localizedPart(l10n, appName(l10n), e.toString()));
        }
    } catch (...) {
        if (self && form) {
            saving_ = false;
            refresh();
        }
        throw;
    }
    // Returns without touching members, as accepting may lead to the dialog's deletion. saving_
    // stays true, so another click while it closes doesn't save twice.
    if (saved && dialog) {
        dialog->accept();
        co_return;
    }
    // Reached after a reported failure, when nothing was saved, or when there is no dialog to
    // close.
    if (self && form) {
        saving_ = false;
        refresh();
    }
}

}  // namespace vepra
