/*
 * Runs the app's open and save dialogs as real Qt widgets and checks their start folder, their
 * filters and what they return. A dialog call is started as a task, the test waits until the
 * dialog is visible, finds it among the top-level widgets and accepts or rejects it, and only then
 * can the task finish. The dialog test depends on its order: the first dialog picks a file in a
 * temporary folder, and the two after it must open there, although the last one belongs to a
 * different class.
 */
#include "app/root/qt_file_dialogs.h"
#include "l10n/app_localizations.h"
#include "shell/platform/file_dialogs.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::startTask;
using testing_support::waitUntil;

// Qt also lists hidden top-level widgets, so the visibility check skips a dialog that was closed
// but not yet deleted. Null means none is up yet, which is what the waits below poll for.
QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// What the file-type box of the dialog shows, as the user reads it.
QStringList shownTypes(QFileDialog& dialog) {
    QStringList types;
    // The box is found by the object name Qt gives it in its own widget dialog. Without such a box
    // the list stays empty and the comparison fails without a crash.
    if (auto* box = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < box->count(); ++i) types << box->itemText(i);
        // The selected text is put in front of the full list, so two filters give three entries,
        // and the selected one appears twice.
        types.prepend(box->currentText());
    }
    return types;
}

// Switches the language for one scope. Only a pointer to the earlier localizations is kept, so
// they must outlive the scope; nested scopes unwind in reverse, which brings English back after
// the Persian block.
struct LanguageScope {
    explicit LanguageScope(const AppLocalizations& l10n) : before(&AppLocalizations::current()) {
        AppLocalizations::setCurrent(l10n);
    }
    ~LanguageScope() { AppLocalizations::setCurrent(*before); }
    const AppLocalizations* before;
};

// The first folder that exists of: the last one used, Downloads, Documents; else home.
TEST(FileDialogFolders, LastUsedThenDownloadsThenDocuments) {
    QTemporaryDir root;
    const QString last = root.filePath(QStringLiteral("last"));
    const QString downloads = root.filePath(QStringLiteral("Downloads"));
    const QString documents = root.filePath(QStringLiteral("Documents"));
    const QString home = root.path();
    struct Case {
        QStringList existing;
        QString lastUsed;
        QString wanted;
    };
    // In the third row, for example, the last folder and Downloads are both missing, so Documents
    // wins. The fourth row shows that an empty last folder is passed over.
    const Case cases[] = {
        {{last, downloads, documents}, last, last},
        {{downloads, documents}, last, downloads},
        {{documents}, last, documents},
        {{downloads, documents}, QString(), downloads},
        {{}, last, home},
    };
    for (const Case& c : cases) {
        // This removes the root itself too, and mkpath creates it again with the folders of the
        // case. In the last case nothing is created, so home is returned without having to exist.
        QDir(root.path()).removeRecursively();
        for (const QString& folder : c.existing) ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(fileDialogStartFolder(c.lastUsed, downloads, documents, home), c.wanted)
            << c.existing.join(',').toStdString();
    }
}

// The open dialog offers the kind's files first and every file second, in both languages, and
// opens where the last file was chosen; the save dialog follows it there.
TEST(FileDialogs, OpenWithTheKindsFilterWhereTheLastFileWasChosen) {
    LanguageScope english(AppLocalizations::english());
    QTemporaryDir folder;
    const QString route = folder.filePath(QStringLiteral("walk.gpx"));
    QFile file(route);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<gpx/>");
    file.close();

    QtOpenBytesDialog opener({});
    // The task is started and not run to its end, because it can finish only after the test has
    // answered the dialog.
    auto first = startTask(opener.openBytes(FileKind::route));
    ASSERT_TRUE(waitUntil([] { return shownFileDialog() != nullptr; }));
    QFileDialog* dialog = shownFileDialog();
    // No file has been chosen in this test yet, so the expected folder is asked from the app and
    // not fixed here.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(nextFileDialogFolder()).absolutePath());
    EXPECT_EQ(shownTypes(*dialog), (QStringList{"Route files (*.gpx *.kml *.kmz *.geojson *.json)",
                                                "Route files (*.gpx *.kml *.kmz *.geojson *.json)", "All files (*)"}));
    dialog->selectFile(route);
    // QFileDialog makes accept protected while QDialog has it public. The cast gives access, and
    // the virtual call still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return first.finished(); }));
    const std::optional<PickedFile> picked = first.result();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, QStringLiteral("walk.gpx"));
    EXPECT_EQ(picked->bytes, QByteArray("<gpx/>"));

    {
        // The same opener now has to show Persian filters, so the texts must be looked up when a
        // dialog opens, not when the opener is built.
        LanguageScope persian(AppLocalizations::persian());
        auto second = startTask(opener.openBytes(FileKind::backup));
        ASSERT_TRUE(waitUntil([] { return shownFileDialog() != nullptr; }));
        dialog = shownFileDialog();
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(folder.path()).absolutePath());
        EXPECT_EQ(shownTypes(*dialog), (QStringList{QStringLiteral("پشتیبان‌های وپرا (*.zip)"),
                                                    QStringLiteral("پشتیبان‌های وپرا (*.zip)"),
                                                    QStringLiteral("همه‌ی فایل‌ها (*)")}));
        // Cancelling ends the task with an empty optional and leaves the remembered folder alone,
        // as the save dialog below shows.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return second.finished(); }));
        EXPECT_FALSE(second.result());
    }

    QtSaveBytesDialog saver({});
    auto saving = startTask(saver.saveBytes("<kml/>", QStringLiteral("walk.kml")));
    ASSERT_TRUE(waitUntil([] { return shownFileDialog() != nullptr; }));
    dialog = shownFileDialog();
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(folder.path()).absolutePath());
    // Accepted without typing, so the suggested name is used. The folder holds walk.gpx but no
    // walk.kml, so there is no file to replace.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return saving.finished(); }));
    const std::optional<QString> saved = saving.result();
    ASSERT_TRUE(saved);
    EXPECT_EQ(QFileInfo(*saved).absoluteFilePath(),
              QFileInfo(folder.filePath(QStringLiteral("walk.kml"))).absoluteFilePath());
}

}  // namespace
}  // namespace vepra
