/*
 * Runs the routes page: a header with its actions, and below it either an empty state or a body
 * with the list, the map and the player panel. The body is built late, when there is a first route
 * or while one is being imported, and afterwards stays. Changes of the library and of the run go
 * through one refresh that sets the title and picks the visible half. The buttons start coroutines
 * that may outlive the page, so these hold a QPointer to it and check it after a wait before using
 * the page again.
 */
#include "features/routes/presentation/routes_page.h"

#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_actions.h"
#include "features/backup/presentation/backup_found_dialog.h"
#include "features/backup/presentation/backup_texts.h"
#include "features/directions/presentation/directions_dialog.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/new_route_dialog.h"
#include "features/editing/presentation/route_editing.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/selected_route.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/route_map_card.h"
#include "foundation/core/on_worker.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "route_core/backup/library_backup.h"
#include "route_core/parse/route_parse_exception.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scroll_body.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vepra {
namespace {

// The button comes without a text; retranslate sets it, so that it follows the language.
QPushButton* outlined(ui::AppIcon icon, QWidget* parent) {
    auto* button = new ui::AppButton(parent);
    ui::AppTheme::styleButton(button, ui::ButtonKind::secondary);
    button->setIcon(ui::AppIcons::icon(icon, 18, ui::AppColors::color(ui::AppColors::ink)));
    button->setIconSize(QSize(18, 18));
    return button;
}

// Only a run that is playing and has a device names it; a run in any other status gets the plain
// title.
QString pageTitle(const DesktopPlaybackState& run) {
    if (run.status == DesktopPlaybackStatus::playing && run.device) {
        return T(QStringLiteral("Playing on "), QStringLiteral("در حال پخش روی ")) + run.device->name;
    }
    return T(QStringLiteral("Routes"), QStringLiteral("مسیرها"));
}

}  // namespace

RoutesBody::RoutesBody(QWidget* list, QWidget* map, QWidget* panel, QWidget* parent) : QWidget(parent) {
    setParts(list, map, panel);
}

// Starts without parts. Until setParts is called, place finds no list and returns, so early resize
// events do no harm.
RoutesBody::RoutesBody(QWidget* parent) : QWidget(parent) {}

// Takes all three parts together. None may be null, since each is used here and place checks only
// the list.
void RoutesBody::setParts(QWidget* list, QWidget* map, QWidget* panel) {
    list_ = list;
    map_ = map;
    panel_ = panel;
    for (QWidget* child : {list_, map_, panel_}) {
        // Geometry is set in this widget's own coordinates, so a part made elsewhere has to become
        // a child first.
        if (child->parentWidget() != this) child->setParent(this);
    }
    place();
}

void RoutesBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stacked, the column is taller than a low window and scrolls.
    const int least = stacked(width()) ? kStackedHeight : 0;
    // Set only when it differs: a new minimum makes the surrounding layout run again, which can
    // lead straight back to a resize.
    if (minimumHeight() != least) setMinimumHeight(least);
    place();
}

// The parts are placed by hand, so a language switch mirrors them here; no layout does it.
void RoutesBody::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) place();
}

void RoutesBody::place() {
    if (!list_) return;
    const int w = width();
    const int h = height();
    // The rectangles below are written for left to right and mirrored here: in a 1000 px body a
    // 300 px list at 0 moves to 700 in a right-to-left layout.
    auto put = [this](QWidget* child, QRect r) {
        child->setGeometry(QStyle::visualRect(layoutDirection(), rect(), r));
    };
    if (stacked(w)) {
        // One column that the page scrolls: the list, the map, then the panel below.
        put(list_, QRect(0, 0, w, kStackedList));
        put(map_, QRect(0, kStackedList + kGap, w, kStackedMap));
        // One gap lies above the map and one below it, hence two.
        const int panelTop = kStackedList + kStackedMap + 2 * kGap;
        // Takes whatever height is left but never less than its own minimum; resizeEvent asks for
        // enough height and the page scrolls the rest.
        put(panel_, QRect(0, panelTop, w, std::max(kStackedPanel, h - panelTop)));
        return;
    }
    const int listWidth = listWidthFor(w);
    put(list_, QRect(0, 0, listWidth, h));
    const int restX = listWidth + kGap;
    // A width below the list and its gap would give a negative rest; such a rectangle is held at
    // zero.
    const int restWidth = std::max(0, w - restX);
    if (sideBySide(w)) {
        // The panel keeps a fixed width at the far edge, and the map gets what lies between it and
        // the list.
        put(map_, QRect(restX, 0, std::max(0, restWidth - kGap - kPanel), h));
        put(panel_, QRect(w - kPanel, 0, kPanel, h));
    } else {
        // The map gets two fifths of the height without the gap and the panel the rest: of 500 px,
        // 200 and 300.
        const int mapHeight = std::max(0, (h - kGap) * 2 / 5);
        put(map_, QRect(restX, 0, restWidth, mapHeight));
        put(panel_, QRect(restX, mapHeight + kGap, restWidth, std::max(0, h - mapHeight - kGap)));
    }
}

RoutesPage::RoutesPage(const RoutesUses& uses, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent), uses_(uses) {
    setObjectName(QStringLiteral("page_routes"));
    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    directions_ = outlined(ui::AppIcon::directions, actions);
    newRoute_ = outlined(ui::AppIcon::draw, actions);
    import_ = outlined(ui::AppIcon::upload, actions);
    busy_ = new BusySpinner(18, actions);
    busy_->setObjectName(QStringLiteral("importBusy"));
    // Shown and hidden by setImporting from here on.
    busy_->hide();
    row->addWidget(busy_, 0, Qt::AlignVCenter);
    for (QPushButton* b : {directions_, newRoute_, import_}) row->addWidget(b);
    setActions(actions);

    stack_ = new QStackedWidget(this);
    auto* emptyActions = new QWidget();
    auto* emptyRow = new ui::FlowLayout(8, 8, emptyActions);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    emptyRow->setCentred(true);
    emptyImport_ = new ui::AppButton(emptyActions);
    ui::AppTheme::styleButton(emptyImport_, ui::ButtonKind::primary);
    emptyDraw_ = outlined(ui::AppIcon::route, emptyActions);
    emptyDirections_ = outlined(ui::AppIcon::turnRight, emptyActions);
    for (QPushButton* b : {emptyImport_, emptyDraw_, emptyDirections_}) emptyRow->addWidget(b);
    // Scrolls in a window too low for it rather than pushing the window taller.
    emptyScroll_ = new ui::ScrollBody(stack_);
    auto* emptyColumn = new QVBoxLayout(emptyScroll_->content());
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    empty_ = new ui::EmptyState(ui::AppIcon::route, QString(), QString(), emptyActions, emptyScroll_->content());
    emptyColumn->addWidget(empty_);
    stack_->addWidget(emptyScroll_);

    // Only the scroll area and its empty column are made now; ensureBody puts the body into that
    // column.
    bodyScroll_ = new ui::ScrollBody(stack_);
    auto* bodyColumn = new QVBoxLayout(bodyScroll_->content());
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(bodyScroll_);
    setBody(stack_);

    // The header's ways leave an open edit first; the empty state has none to leave.
    connect(import_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("routes"), this, afterEdit(Way::import)); });
    connect(directions_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("directions"), this, afterEdit(Way::directions)); });
    connect(newRoute_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("routes"), this, afterEdit(Way::draw)); });
    connect(emptyImport_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("routes"), this, importFile()); });
    connect(emptyDirections_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("directions"), this, run(Way::directions)); });
    connect(emptyDraw_, &QPushButton::clicked, this,
            [this] { guarded(QStringLiteral("routes"), this, run(Way::draw)); });
    // The library decides between the empty state and the body, the run decides the title. One
    // slot serves both, as it is cheap to repeat.
    connect(&uses.routes(), &Notifier::changed, this, &RoutesPage::refresh);
    connect(&uses.desktopPlayback(), &Notifier::changed, this, &RoutesPage::refresh);
    // Comes last because it writes to every button and label and then, through refresh, picks the
    // first visible page of the stack.
    retranslate();
}

// Builds the three parts on the first call and returns at once on later ones. Being const, it can
// be called from const methods and writes the members through a const_cast, which requires that
// the page object itself was not created const. It returns the page so that a caller can go
// straight on to a member, as importFile does with `body_`.
const RoutesPage& RoutesPage::ensureBody() const {
    if (body_) return *this;
    auto* self = const_cast<RoutesPage*>(this);
    QWidget* content = bodyScroll_->content();
    // Made before its parts, because it is the parent each of them is created with.
    self->body_ = new RoutesBody(content);
    self->list_ = new RouteListColumn(
        RouteListColumn::Uses{
            .activeSavedRoute = uses_.activeSavedRoute,
            .desktopPlayback = uses_.desktopPlayback,
            .routeEditor = uses_.routeEditor,
            .routeExporter = uses_.routeExporter,
            .routes = uses_.routes,
            .selectedRoute = uses_.selectedRoute,
        },
        body_);
    self->map_ = new RouteMapCard(
        RouteMapCard::Uses{
            .activeRoute = uses_.activeRoute,
            .desktopPlannedDetour = uses_.desktopPlannedDetour,
            .desktopPlayback = uses_.desktopPlayback,
            .detourDrawing = uses_.detourDrawing,
            .liveReroute = uses_.liveReroute,
            .routeEditor = uses_.routeEditor,
            .showMapTiles = uses_.showMapTiles,
            .editing = uses_.editing,
            .detour = uses_.detour,
            .reroute = uses_.reroute,
        },
        body_);
    self->panel_ = new PlayerPanel(
        PlayerPanel::Uses{
            .activeDevice = uses_.activeDevice,
            .activeRoute = uses_.activeRoute,
            .activeSavedRoute = uses_.activeSavedRoute,
            .desktopPlayback = uses_.desktopPlayback,
            .desktopPlayerSettings = uses_.desktopPlayerSettings,
            .devices = uses_.devices,
            .routeEditor = uses_.routeEditor,
            .routeExporter = uses_.routeExporter,
            .selectedDevice = uses_.selectedDevice,
            .editing = uses_.editing,
            .detour = uses_.detour,
        },
        body_);
    body_->setParts(list_, map_, panel_);
    // The cast holds because the constructor gave this content a QVBoxLayout.
    static_cast<QVBoxLayout*>(content->layout())->addWidget(body_);
    return *this;
}

bool RoutesPage::showsEmptyState() const { return stack_->currentWidget() == emptyScroll_; }

void RoutesPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void RoutesPage::retranslate() {
    directions_->setText(T(QStringLiteral("Directions"), QStringLiteral("مسیریابی")));
    newRoute_->setText(T(QStringLiteral("New route"), QStringLiteral("مسیر تازه")));
    import_->setText(T(QStringLiteral("Import route"), QStringLiteral("وارد کردن مسیر")));
    // Both import buttons say the same, so the text is taken from the one set just above.
    emptyImport_->setText(import_->text());
    emptyDraw_->setText(T(QStringLiteral("Draw a route"), QStringLiteral("کشیدن مسیر")));
    emptyDirections_->setText(T(QStringLiteral("Get directions"), QStringLiteral("مسیریابی")));
    // `empty_` is held as a plainer type; the constructor made it an EmptyState.
    auto* state = static_cast<ui::EmptyState*>(empty_);
    state->titleLabel()->setText(T(QStringLiteral("No routes yet"), QStringLiteral("هنوز مسیری ندارید")));
    state->bodyLabel()->setText(T(
        QStringLiteral("Import a KML, KMZ, GPX or GeoJSON file, draw one on the map or get directions along roads, and "
                       "play it to a connected phone."),
        // Each format isolated: run together, the Latin names would read backwards in Persian.
        QStringLiteral(
            "یک فایل \u2066KML\u2069، \u2066KMZ\u2069، \u2066GPX\u2069 یا \u2066GeoJSON\u2069 وارد کنید، روی نقشه "
            "مسیر بکشید یا مسیر جاده‌ای بگیرید، و آن را روی گوشی وصل پخش کنید.")));
    // The title is translated too, and refresh is what sets it.
    refresh();
}

void RoutesPage::refresh() {
    setTitle(pageTitle(uses_.desktopPlayback().state()));
    // While the list loads or failed, the last known list counts; no list at all means none.
    const SavedRouteList* list = uses_.routes().state().valueOrNull();
    // No list and an empty list lead to the same empty state.
    const bool any = list && !list->empty();
    // Built before the switch below, so the stack never turns to a scroll area with nothing in it.
    // When the last route goes, the body is kept and only the page changes.
    if (any) ensureBody();
    stack_->setCurrentWidget(any ? static_cast<QWidget*>(bodyScroll_) : emptyScroll_);
}

// Counts the page's running imports for as long as it lives; the page may go first.
class RoutesPage::BusyScope {
public:
    explicit BusyScope(RoutesPage* page) : page_(page) { page_->setImporting(+1); }
    // Runs however the coroutine's scope is left, by a return or by an exception, so the count
    // cannot stay up after a failed import.
    ~BusyScope() {
        if (page_) page_->setImporting(-1);
    }
    // A copy would count down a second time for a single count up.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<RoutesPage> page_;
};

// A count and not a flag, so overlapping imports work: with two of them it goes 1, 2, 1, 0, and
// the spinner leaves and the buttons return only at 0. The ways to draw and to get directions stay
// open throughout.
void RoutesPage::setImporting(int delta) {
    importing_ = std::max(0, importing_ + delta);
    busy_->setVisible(importing_ > 0);
    import_->setEnabled(importing_ == 0);
    emptyImport_->setEnabled(importing_ == 0);
}

// Reads the archive, asks whether to restore it and restores on a yes. An unreadable archive is
// reported and explained in a snack here; other failures go on to the caller while the page
// exists.
QCoro::Task<void> RoutesPage::offerRestore(QString fileName, QByteArray bytes) {
    QPointer<RoutesPage> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = ui::appName(ui::UiLocalizations::current());
    // A large archive is read off the event loop.
    auto reading = foundation::onWorker([bytes] { return route_core::LibraryBackup::read(bytes); });
    // Declared outside the try, because it is filled there and read after it. Past the handlers it
    // always holds a value, since each of them leaves the function.
    std::optional<route_core::BackupContents> contents;
    try {
        contents = co_await std::move(reading);
    } catch (const foundation::FormatException& e) {
        if (!self) co_return;
        // Said rather than dropped: the user chose this file and would see nothing happen.
        foundation::reportCurrent(QStringLiteral("routes"));
        if (snacks) snacks->show(backupErrorText(l10n, app, e.message()));
        co_return;
    } catch (...) {
        // With the page gone the failure is dropped; otherwise it travels on to whoever awaits
        // this.
        if (!self) co_return;
        throw;
    }
    // The page may have been destroyed while the worker read. Nothing below may use `this`, not
    // even as the dialog's parent, before this check.
    if (!self) co_return;
    const int places = static_cast<int>(contents->places.size());
    const int routes = static_cast<int>(contents->routes.size());
    auto asking = BackupFoundDialog::ask(this, fileName, places, routes);
    const bool restore = co_await std::move(asking);
    // Checked once more, as the page can also go while the question is open.
    if (!restore || !self) co_return;
    auto restoring = restoreFromBytes(this, uses_.backupService(), bytes);
    co_await std::move(restoring);
}

// Starts one way and waits for it to end. Nothing of the page is used after a wait, so this
// coroutine needs no check that the page still exists.
QCoro::Task<void> RoutesPage::run(Way way) {
    switch (way) {
        case Way::import: {
            auto importing = importFile();
            co_await std::move(importing);
            break;
        }
        case Way::directions: {
            auto showing = DirectionsDialog::show(uses_.directions, this);
            co_await std::move(showing);
            break;
        }
        case Way::draw: {
            auto showing = NewRouteDialog::show(this, uses_.editing);
            co_await std::move(showing);
            break;
        }
    }
}

QCoro::Task<void> RoutesPage::afterEdit(Way way) {
    QPointer<RoutesPage> self(this);
    auto leaving = leaveEditing(this, uses_.routeEditor());
    const bool left = co_await std::move(leaving);
    // The way is not started if the edit was not left, or if the page went away during the wait.
    if (!left || !self) co_return;
    auto running = run(way);
    co_await std::move(running);
}

// Asks for a file, tells a backup from a route, then imports the route and selects it. Failures of
// the foundation's exception type end here with a report and a snack; others go on to the caller.
QCoro::Task<void> RoutesPage::importFile() {
    // What the messages need, taken before the first wait.
    QPointer<RoutesPage> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const AppLocalizations& l10n = AppLocalizations::current();
    // Outside the try so that the handler can name the file; it is still empty when the dialog
    // itself fails.
    QString fileName;
    // Resolved before the first wait, so the later steps do not reach through `uses_` of a page
    // that may be gone. The objects themselves must outlive the coroutine.
    Routes& routes = uses_.routes();
    SelectedRoute& selected = uses_.selectedRoute();
    OpenBytesDialog& dialog = uses_.openBytesDialog();
    try {
        auto opening = dialog.openBytes(FileKind::route);
        std::optional<PickedFile> file = co_await std::move(opening);
        // Without a picked file nothing has begun yet, so the page is never marked busy.
        if (!file || !self) co_return;
        fileName = file->name;
        // Reading and parsing may take a while: the page says it is busy meanwhile.
        BusyScope busy(this);
        if (route_core::LibraryBackup::isBackup(file->bytes)) {
            // A backup is never imported as a route.
            auto offering = offerRestore(file->name, file->bytes);
            // The busy scope is still open here, so the page counts as importing until the
            // question is answered and a chosen restore is over.
            co_await std::move(offering);
            co_return;
        }
        // The first route shows the page's body: built now, in a turn of its own while the file
        // is read, rather than in the one that shows the imported route; and drawn once aside,
        // so its first paint on screen finds its icons, glyphs and styles made.
        if (!body_) {
            // The page is the timer's context, so the call is dropped if the page is destroyed
            // first. It runs once this coroutine has given control back to the event loop.
            QTimer::singleShot(0, this, [this] {
                // A refresh may have built the body in the meantime, for instance because the
                // library changed.
                if (body_) return;
                RoutesBody* body = ensureBody().body_;
                body->ensurePolished();
                // Drawing gets another turn of the event loop, so that building and painting do
                // not block it in one piece.
                QTimer::singleShot(0, this, [this] {
                    // Once the body is on screen it paints itself, and a drawing aside would only
                    // cost time.
                    if (!body_ || !showsEmptyState()) return;
                    // Takes the size of the stack it will fill, so the parts are laid out much as
                    // they will be when shown.
                    body_->resize(stack_->size());
                    // An image with no width or no height cannot be painted on: a body of 0 by 300
                    // gets an image of 1 by 300.
                    QImage aside(body_->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
                    body_->render(&aside);
                });
            });
        }
        // Handed over, so the import holds the file's only copy and lets it go.
        auto importing = routes.importBytes(file->name, std::exchange(file->bytes, QByteArray()));
        const route_core::SavedRoute saved = co_await std::move(importing);
        // Done even if the page has gone, since this goes through the reference taken at the
        // start; the imported route is then already selected when a page opens again.
        selected.setState(saved.id);
    } catch (const foundation::Exception&) {
        // Holds on to the exception, because both the report and the message below need it.
        const std::exception_ptr error = std::current_exception();
        // Reported whether or not the page still exists; only the snack depends on the page and
        // its host.
        foundation::AppErrors::report(error, std::nullopt, QStringLiteral("routes"));
        // In the language active when the import began.
        if (self && snacks) snacks->show(AppLabels::importFailure(l10n, fileName, error));
    }
}

}  // namespace vepra
