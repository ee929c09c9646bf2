#pragma once

#include "failures/failure_text.h"

#include <QString>

#include <vector>

// The failures of installing pymobiledevice3 and starting its tunnel service. `onWindows` picks
// the text that names the Windows way (python.org, a terminal opened as administrator).
namespace vepra::failures {

QString noPython(bool onWindows);
QString onlyStorePythonAlias();
QString pythonTooOld(const QString& version);
QString noVirtualEnvironment(bool onWindows);
QString noDataFolderForPmd3();
QString installFailedWithExitCode(int exitCode);

QString passwordPromptClosed();
// What the refusing prompt said, or empty.
QString adminRightsNotGiven(const QString& said = {});
QString windowsCouldNotAskForAdmin(const QString& why, const QString& command);
QString pkexecNotInstalled(const QString& command);
QString tunnelStoppedRightAfterStart(bool onWindows, const QString& command);

// A step whose failure is shown in the tool's own words, as they came.
enum class ToolStep { install, tunnelStart, developerMode };
// The sentence before those words on a Persian screen: what did not happen, and whose words
// follow. An English screen shows the words alone.
QString toolSaidPersian(ToolStep step);

const std::vector<FailureText>& toolchainFailureTexts();

}  // namespace vepra::failures
