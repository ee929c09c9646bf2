/*
 * Shows what the computer has and lacks for working with phones, one row for each tool, and runs
 * the installation and the tunnel start. The setters store one piece of input each and call
 * rebuild(), which throws the rows away and makes them again from the stored state; nothing is
 * shown before the first status arrives. install() and startTunnel() share run(), which marks the
 * card busy during the wait, records the outcome and shows a failure in the snack bar. Both depend
 * on the busy flag and the failure flag being set before the rows are rebuilt.
 */
#include "features/devices/presentation/this_mac_card.h"

#include "features/toolchain/application/toolchain_providers.h"
#include "features/toolchain/data/process_runner.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/format/fmt.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace vepra {
namespace {

constexpr int kSnackLines = 4;

// Paths as the system writes them (backslashes on Windows).
QString shownPath(const QString& path) { return QDir::toNativeSeparators(path); }

std::optional<QString> foundDetail(const ToolInfo& tool) {
    if (!tool.path) return std::nullopt;
    const QString path = shownPath(*tool.path);
    return tool.version ? path + QStringLiteral(" · ") + *tool.version : path;
}

QString foundText() { return T(QStringLiteral("Found"), QStringLiteral("پیدا شد")); }
QString notFoundText() { return T(QStringLiteral("Not found"), QStringLiteral("پیدا نشد")); }

// Gives the tone a shape as well, so the status does not rest on colour alone. Accent and neutral
// share the ellipsis returned after the switch.
ui::AppIcon pillIcon(ui::PillTone tone) {
    switch (tone) {
        case ui::PillTone::success: return ui::AppIcon::check;
        case ui::PillTone::warning:
        case ui::PillTone::danger: return ui::AppIcon::exclamation;
        case ui::PillTone::accent:
        case ui::PillTone::neutral: break;
    }
    return ui::AppIcon::ellipsis;
}

}  // namespace

// The platform is a parameter rather than read here, so the text for either system can be produced
// on any machine. Everything that is not Windows gets the apt instructions.
QString ThisMacCard::noPythonText(HostPlatform platform) {
    if (platform == HostPlatform::windows) {
        return T(
            QStringLiteral("Runs pymobiledevice3, and none was found. Install Python 3.9 or later from python.org "
                           "(tick “Add python.exe to PATH”), then press Check again."),
            QStringLiteral(
                "pymobiledevice3 را اجرا می‌کند و پیدا نشد. Python 3.9 یا بالاتر را از python.org نصب "
                "کنید (گزینه‌ی «Add python.exe to PATH» را بزنید) و بعد «بررسی دوباره» را بزنید."));
    }
    return T(
        QStringLiteral("Runs pymobiledevice3, and none was found. Install Python 3.9 or later with its venv module "
                       "(sudo apt install python3 python3-venv), then press Check again."),
        QStringLiteral(
            "pymobiledevice3 را اجرا می‌کند و پیدا نشد. Python 3.9 یا بالاتر را با ماژول venv آن نصب کنید "
            "(\u2066sudo apt install python3 python3-venv\u2069) و بعد «بررسی دوباره» را بزنید."));
}

// Names a folder that is really searched, if there is one: the first entry ending in
// "platform-tools". From /usr/bin and /opt/sdk/platform-tools it picks the second. Without such an
// entry the text speaks of PATH alone, so each platform has two versions of the advice.
QString ThisMacCard::noAdbText(HostPlatform platform, const QStringList& searchPath) {
    QString sdk;
    for (const QString& folder : searchPath) {
        if (folder.endsWith(QLatin1String("platform-tools"))) {
            sdk = shownPath(folder);
            break;
        }
    }
    const bool fa = AppLocalizations::current().isFa();
    // The path runs left to right, so inside the Persian sentence it gets isolating marks; without
    // them its slashes and names could be shown in the wrong order.
    const QString where =
        sdk.isEmpty() ? QString() : (fa ? QStringLiteral("\u2066") + sdk + QStringLiteral("\u2069") : sdk);
    if (platform == HostPlatform::windows) {
        return sdk.isEmpty()
                   ? T(QStringLiteral(
                           "(optional, for Android) Not found. Get Android's SDK Platform Tools for Windows from "
                           "developer.android.com/tools/releases/platform-tools and add their folder to PATH."),
                       QStringLiteral(
                           "(اختیاری، برای اندروید) پیدا نشد. SDK Platform Tools اندروید برای ویندوز را از "
                           "developer.android.com/tools/releases/platform-tools بگیرید و پوشه‌اش را به PATH "
                           "اضافه کنید."))
                   : T(QStringLiteral(
                           "(optional, for Android) Not found. Get Android's SDK Platform Tools for Windows from "
                           "developer.android.com/tools/releases/platform-tools and unpack them so that adb.exe "
                           "is in %1, or add their folder to PATH: those are where it is looked for.")
                           .arg(where),
                       QStringLiteral(
                           "(اختیاری، برای اندروید) پیدا نشد. SDK Platform Tools اندروید برای ویندوز را از "
                           "developer.android.com/tools/releases/platform-tools بگیرید و طوری باز کنید که "
                           "adb.exe در %1 باشد، یا پوشه‌اش را به PATH اضافه کنید: adb همان‌جاها جست‌وجو می‌شود.")
                           .arg(where));
    }
    return sdk.isEmpty()
               ? T(QStringLiteral(
                       "(optional, for Android) Not found. Install it (sudo apt install adb), or put Android's "
                       "SDK Platform Tools in a folder on PATH."),
                   QStringLiteral(
                       "(اختیاری، برای اندروید) پیدا نشد. نصبش کنید (\u2066sudo apt install adb\u2069) یا "
                       "SDK Platform Tools اندروید را در پوشه‌ای از PATH بگذارید."))
               : T(QStringLiteral(
                       "(optional, for Android) Not found. Install it (sudo apt install adb), or unpack Android's "
                       "SDK Platform Tools so that adb is in %1: it is looked for there and on PATH.")
                       .arg(where),
                   QStringLiteral("(اختیاری، برای اندروید) پیدا نشد. نصبش کنید (\u2066sudo apt install adb\u2069) یا "
                                  "SDK Platform Tools اندروید را طوری باز کنید که adb در %1 باشد: adb آنجا و در PATH "
                                  "جست‌وجو می‌شود.")
                       .arg(where));
}

// The button may be null and comes without a parent; the row takes it over. The content is also
// kept as a member, because paintEvent() needs it later.
ToolRow::ToolRow(const Content& content, QPushButton* button, QWidget* parent)
    : TailedRow(parent), content_(content), button_(button) {
    setObjectName(QStringLiteral("toolRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = ui::textLabel(content.name, ui::AppTypography::body().withWeight(600), this);
    auto* description = ui::textLabel(content.description, ui::AppTypography::caption(), this);
    description->setWordWrap(true);
    texts->addWidget(name);
    texts->addWidget(description);
    if (content.detail) {
        detail_ = new QLabel(*content.detail, this);
        detail_->setObjectName(QStringLiteral("toolDetail"));
        // Plain text, so that characters such as "<" in a path or in the tool's output are shown
        // as they are.
        detail_->setTextFormat(Qt::PlainText);
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        detail_->setLayoutDirection(Qt::LeftToRight);
        detail_->setFont(ui::AppTypography::code().font());
        // A long path breaks onto more lines in a narrow window rather than pushing the row's
        // status and button out of it.
        detail_->setWordWrap(true);
        ui::setTextColor(detail_, ui::AppColors::secondary);
        // Right-aligned in a right-to-left page, but read left to right.
        detail_->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                              Qt::AlignVCenter);
        texts->addWidget(detail_);
    }
    row->addLayout(texts, 1);
    // The pill and the button share one widget, so that TailedRow can move them under the texts in
    // one piece.
    auto* tail = new QWidget(this);
    auto* tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(12);
    ui::StatusPill::Options pill;
    pill.icon = pillIcon(content.tone);
    pill.dot = false;
    pill.height = 24;
    tailRow->addWidget(new ui::StatusPill(content.status, content.tone, pill, tail), 0, Qt::AlignVCenter);
    if (button_) {
        // From here the button is deleted with the tail, and so with the row.
        button_->setParent(tail);
        tailRow->addWidget(button_, 0, Qt::AlignVCenter);
    }
    row->addWidget(tail, 0, Qt::AlignVCenter);
    // Comes last, when the layouts are filled: from this call on, the base class measures them on
    // resize and for the minimum size.
    setParts(row, texts, tail, tailRow);
}

// Each row draws the separator above itself and the first one leaves it out, so five rows get four
// lines and none at the card's top edge.
void ToolRow::paintEvent(QPaintEvent*) {
    if (content_.first) return;
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), ui::AppColors::color(ui::AppColors::line));
}

// The card starts with an empty column; the rows come with the first status.
ThisMacCard::ThisMacCard(Toolchain& toolchain, QWidget* parent) : ui::CardFrame(parent), toolchain_(toolchain) {
    setObjectName(QStringLiteral("thisComputerCard"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(1, 1, 1, 1);
    column_->setSpacing(0);
}

// Up to four lines pass unchanged. Of six lines the first four are kept and the fourth ends with
// an ellipsis, which shows that something was cut.
QString ThisMacCard::snackText(const QString& output) {
    QStringList lines = output.split(QLatin1Char('\n'));
    if (lines.size() <= kSnackLines) return output;
    lines = lines.mid(0, kSnackLines);
    lines.last() += QStringLiteral("…");
    return lines.join(QLatin1Char('\n'));
}

// Tries the most helpful form first: a message the application knows is shown in the active
// language without the tool's text. Failing that, English shows the tool's output as it is, and
// Persian puts a sentence of its own above it.
QString ThisMacCard::failureSnackText(failures::ToolStep step, const QString& output) {
    const AppLocalizations& l10n = AppLocalizations::current();
    if (const std::optional<QString> known = knownMessage(l10n, appName(l10n), output)) return snackText(*known);
    if (!l10n.isFa()) return snackText(output);
    // Each line isolated: a line break ends an isolate, and the tool's lines read left to right.
    QStringList lines = snackText(output).split(QLatin1Char('\n'));
    for (QString& line : lines) line = ui::Fmt::isolated(line);
    return failures::toolSaidPersian(step) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

void ThisMacCard::setStatus(const ToolchainStatus& status, bool force) {
    // The stored status is optional, and an empty one equals no status, so the first call always
    // gets through. Skipping equal values keeps the present rows and buttons in place when a
    // refresh brings nothing new.
    if (!force && status_ == status) return;
    status_ = status;
    rebuild();
}

// May be called before there is a status: the value is stored, rebuild() stops early, and the
// first setStatus() uses it.
void ThisMacCard::setTunnelNeeded(bool needed) {
    if (tunnelNeeded_ == needed) return;
    tunnelNeeded_ = needed;
    rebuild();
}

void ThisMacCard::setIphoneServiceFailure(const std::optional<QString>& toolText) {
    // An absent failure and one with an empty text are different values: the second still brings
    // up the row for the service.
    if (iphoneServiceFailure_ == toolText) return;
    iphoneServiceFailure_ = toolText;
    rebuild();
}

// Describes the row for the service that connects iPhones, which differs by platform in name and
// advice. The tool's text becomes the detail line. The last value, false, says that this row is
// not the first in the card.
ToolRow::Content ThisMacCard::iphoneServiceRow(HostPlatform platform, const QString& toolText) {
    const QString status = T(QStringLiteral("Not running"), QStringLiteral("اجرا نمی‌شود"));
    if (platform == HostPlatform::windows) {
        return {
            QStringLiteral("Apple Mobile Device Service"),
            T(QStringLiteral("Connects iPhones to this computer, and is not running. Install Apple Devices from the "
                             "Microsoft Store (or iTunes), then plug the iPhone in again."),
              QStringLiteral(
                  "آیفون را به این کامپیوتر وصل می‌کند و اجرا نمی‌شود. Apple Devices را از Microsoft Store "
                  "(یا iTunes) نصب کنید و بعد آیفون را دوباره وصل کنید.")),
            toolText,
            status,
            ui::PillTone::danger,
            false};
    }
    // Debian's udev rule starts usbmuxd when an Apple device is plugged in.
    return {
        QStringLiteral("usbmuxd"),
        T(QStringLiteral("Connects iPhones to this computer, and is not running. Install it (sudo apt install "
                         "usbmuxd), then plug the iPhone in again: it starts with the phone."),
          QStringLiteral(
              "آیفون را به این کامپیوتر وصل می‌کند و اجرا نمی‌شود. نصبش کنید (sudo apt install usbmuxd) "
              "و بعد آیفون را دوباره وصل کنید: با وصل شدن گوشی راه می‌افتد.")),
        toolText,
        status,
        ui::PillTone::danger,
        false};
}

// Goes through a rebuild because the label and the enabled state of a button are set when it is
// made.
void ThisMacCard::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    rebuild();
}

// Makes all rows again instead of updating them, so what is shown depends on the stored state
// alone. Pointers to rows or buttons taken earlier must not be used after this call.
void ThisMacCard::rebuild() {
    for (ToolRow* row : rows_) {
        column_->removeWidget(row);
        // Hidden at once, since the deletion waits for the event loop and the old row would stay
        // visible over the new ones until then.
        row->hide();
        // Later: a row's button may be the one being handled.
        row->deleteLater();
    }
    rows_.clear();
    // The old buttons go away with their rows. Clearing the pointers also matters below, where
    // null means that a row gets no button.
    install_ = nullptr;
    start_ = nullptr;
    checkPython_ = nullptr;
    if (!status_) return;
    const ToolchainStatus& s = *status_;

    const HostPlatform platform = currentHostPlatform();
    QString pythonDescription;
    // Tested before found(), so the note about the alias wins over the general text for a missing
    // Python.
    if (s.pythonIsStoreAlias) {
        pythonDescription = T(
            QStringLiteral("Runs pymobiledevice3. The Microsoft Store's python alias is not a Python "
                           "install: get Python 3 from python.org, then press Check again."),
            QStringLiteral(
                "pymobiledevice3 را اجرا می‌کند. میان‌بر python فروشگاه مایکروسافت، خود پایتون "
                "نیست: Python 3 را از python.org بگیرید و بعد «بررسی دوباره» را بزنید."));
    } else if (!s.python.found()) {
        pythonDescription = noPythonText(platform);
    } else {
        pythonDescription =
            T(QStringLiteral("Runs pymobiledevice3."), QStringLiteral("pymobiledevice3 را اجرا می‌کند."));
    }
    ToolRow::Content python{QStringLiteral("Python 3"),
                            pythonDescription,
                            foundDetail(s.python),
                            s.python.found() ? foundText() : notFoundText(),
                            s.python.found() ? ui::PillTone::success : ui::PillTone::danger,
                            true};
    // Without Python the next step is on the row itself.
    if (!s.python.found()) {
        // Made without a parent, like the other buttons here; the ToolRow it is passed to takes
        // ownership.
        checkPython_ = new QPushButton(T(QStringLiteral("Check again"), QStringLiteral("بررسی دوباره")));
        checkPython_->setObjectName(QStringLiteral("checkPythonButton"));
        ui::AppTheme::styleButton(checkPython_, ui::ButtonKind::secondary);
        connect(checkPython_, &QPushButton::clicked, this, &ThisMacCard::checkRequested);
    }

    // The application's own install lives in its data folder; that folder is what the row names.
    const QString ownFolder = toolchain_.privateInstallFolder();
    // Four outcomes: the application's own install shows its folder and version; one found
    // elsewhere shows its own path and version; with none found, the folder that Install would
    // fill is shown; and if that folder is unknown too, there is no detail line.
    std::optional<QString> pmd3Detail;
    if (s.pymobiledevice3.found()) {
        pmd3Detail = s.pymobiledevice3IsPrivate ? foundDetail(ToolInfo{ownFolder, s.pymobiledevice3.version})
                                                : foundDetail(s.pymobiledevice3);
    } else if (!ownFolder.isEmpty()) {
        pmd3Detail = shownPath(ownFolder);
    }
    // The description ends in a colon because the detail line with the folder follows it. A failed
    // installation is named as long as the tool is missing; once it is found, the earlier failure
    // no longer shows.
    ToolRow::Content pmd3{
        QStringLiteral("pymobiledevice3"),
        s.python.found() || s.pymobiledevice3.found()
            ? T(QStringLiteral("Talks to the iPhone. Install puts it in the app's own folder:"),
                QStringLiteral(
                    "با آیفون حرف می‌زند. «نصب» آن را در پوشه‌ی خود برنامه می‌گذارد:"))
            : T(QStringLiteral("Talks to the iPhone. Once Python 3 is there, Install puts it in the app's own folder:"),
                QStringLiteral(
                    "با آیفون حرف می‌زند. وقتی Python 3 نصب شد، «نصب» آن را در پوشه‌ی خود برنامه می‌گذارد:")),
        pmd3Detail,
        s.pymobiledevice3.found() ? foundText()
        : installFailed_          ? T(QStringLiteral("Install failed"), QStringLiteral("نصب نشد"))
                                  : T(QStringLiteral("Not installed"), QStringLiteral("نصب نیست")),
        s.pymobiledevice3.found() ? ui::PillTone::success : ui::PillTone::danger,
        false};
    // Installing needs Python, so without it the row has no button and its text says what has to
    // come first.
    if (!s.pymobiledevice3.found() && s.python.found()) {
        install_ = new QPushButton(busy_ ? T(QStringLiteral("Installing…"), QStringLiteral("در حال نصب…"))
                                         : T(QStringLiteral("Install"), QStringLiteral("نصب")));
        install_->setObjectName(QStringLiteral("installButton"));
        ui::AppTheme::styleButton(install_, ui::ButtonKind::primary);
        // Disabled during the work, so a second click cannot start another installation.
        install_->setEnabled(!busy_);
        connect(install_, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("devices"), this, install()); });
    }

    // Only iPhones on iOS 17.0 to 17.3 need the service; from 17.4 the tool makes its own tunnel.
    QString tunnelStatus;
    ui::PillTone tunnelTone = ui::PillTone::neutral;
    // Running is tested first: a tunnel that runs is reported as such even if no connected phone
    // needs it. The tone stays neutral when it neither runs nor is needed, as nothing is wrong
    // then.
    if (s.tunnelRunning) {
        tunnelStatus = T(QStringLiteral("Running"), QStringLiteral("در حال اجرا"));
        tunnelTone = ui::PillTone::success;
    } else if (tunnelNeeded_) {
        tunnelStatus = T(QStringLiteral("Waiting"), QStringLiteral("در انتظار"));
        tunnelTone = ui::PillTone::warning;
    } else {
        tunnelStatus = T(QStringLiteral("Not needed"), QStringLiteral("لازم نیست"));
    }
    ToolRow::Content tunnel{
        T(QStringLiteral("iOS tunnel"), QStringLiteral("تونل iOS")),
        T(QStringLiteral("Only iPhones on iOS 17.0 to 17.3 need it; it asks for administrator rights once. iOS 17.4 "
                         "and later connect without it."),
          QStringLiteral(
              "فقط آیفون‌های iOS 17.0 تا 17.3 به آن نیاز دارند و یک بار اجازه‌ی مدیر سیستم را می‌خواهد. "
              "iOS 17.4 و بالاتر بدون آن وصل می‌شوند.")),
        std::nullopt,
        tunnelStatus,
        tunnelTone,
        false};
    // Start needs pymobiledevice3 and Install needs it to be missing, so the two buttons never
    // appear together. That is why one busy flag can drive both labels.
    if (!s.tunnelRunning && s.pymobiledevice3.found()) {
        // The start waits on the system's password prompt, then two seconds more: the button says
        // it runs meanwhile, as Install does.
        start_ = new QPushButton(busy_ ? T(QStringLiteral("Starting…"), QStringLiteral("در حال شروع…"))
                                       : T(QStringLiteral("Start"), QStringLiteral("شروع")));
        start_->setObjectName(QStringLiteral("startButton"));
        ui::AppTheme::styleButton(start_, ui::ButtonKind::secondary);
        start_->setEnabled(!busy_);
        connect(start_, &QPushButton::clicked, this,
                [this] { guarded(QStringLiteral("devices"), this, startTunnel()); });
    }

    // Nothing but Android phones depends on adb, so its absence gets the neutral tone where a
    // missing Python gets the danger tone. The long advice replaces the short description just
    // when adb is not found.
    ToolRow::Content adb{QStringLiteral("adb"),
                         s.adb.found()
                             ? T(QStringLiteral("(optional, for Android)"), QStringLiteral("(اختیاری، برای اندروید)"))
                             : noAdbText(platform, SystemProcessRunner::searchPath()),
                         s.adb.path ? std::optional<QString>(shownPath(*s.adb.path)) : std::nullopt,
                         s.adb.found() ? foundText() : notFoundText(),
                         s.adb.found() ? ui::PillTone::success : ui::PillTone::neutral,
                         false};

    // The order here is the order on screen, and it has to match the first flag: the Python row is
    // the one made with true. The service row comes in between when there is a failure, making
    // five rows instead of four.
    rows_ = {new ToolRow(python, checkPython_, this), new ToolRow(pmd3, install_, this)};
    if (iphoneServiceFailure_) {
        rows_ << new ToolRow(iphoneServiceRow(currentHostPlatform(), *iphoneServiceFailure_), nullptr, this);
    }
    rows_ << new ToolRow(tunnel, start_, this) << new ToolRow(adb, nullptr, this);
    for (ToolRow* row : rows_) column_->addWidget(row);
}

// Forgets the earlier failure before the work starts, so the rebuild that marks the card busy
// already shows the row without it.
QCoro::Task<void> ThisMacCard::install() {
    installFailed_ = false;
    co_await run(Action::install, toolchain_.install());
}

QCoro::Task<void> ThisMacCard::startTunnel() { co_await run(Action::tunnel, toolchain_.startTunnel()); }

// Carries an action from start to result. The action yields no text, or an empty one, on success
// and the failure's text otherwise. The kind decides whether the outcome is remembered for the
// install row and how the failure is introduced.
QCoro::Task<void> ThisMacCard::run(Action kind, QCoro::Task<std::optional<QString>> action) {
    // The snack bar is found before the wait; the card may be gone after it.
    QPointer<ThisMacCard> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    setBusy(true);
    // Every way out clears the flag, a thrown failure too (the caller then shows it).
    auto clear = qScopeGuard([self] {
        if (self) self->setBusy(false);
    });
    const std::optional<QString> output = co_await std::move(action);
    // The card was destroyed during the wait: no member may be touched any more, and there is no
    // row left to update.
    if (!self) co_return;
    // From here the flag is cleared by hand, after the outcome has been stored, so that the
    // rebuild shows the result.
    clear.dismiss();
    const bool failed = output && !output->isEmpty();
    // A failed tunnel start leaves the install row's state alone.
    if (kind == Action::install) installFailed_ = failed;
    // setBusy(false) does nothing when the flag is already false, and the stored outcome would
    // then stay unseen; the direct rebuild covers that case.
    if (busy_) {
        setBusy(false);
    } else {
        rebuild();
    }
    // The app's own sentences in the active language; the tools' own text as it came, while the
    // row says in the interface's language what did not happen. It stays until closed: it is
    // read, maybe copied out.
    if (failed && snacks) {
        const failures::ToolStep step =
            kind == Action::install ? failures::ToolStep::install : failures::ToolStep::tunnelStart;
        snacks->show(failureSnackText(step, *output), std::nullopt, true);
    }
}

}  // namespace vepra
