#pragma once

#include "failures/failure_text.h"

#include <QString>

#include <vector>

// The failures of a run the player shows under its play button, and of the live changes to it
// (detours, road reroutes).
namespace vepra::failures {

QString nothingPlaying();
QString pickSavedRouteForAndroid();
QString couldNotReadSavedRoute(const QString& why);
QString couldNotBuildTimeline(const QString& why);
QString couldNotWriteTrack(const QString& why);
QString pmd3EndedBeforeRoutePlayed();
QString phoneReportedError();

QString liveDetoursNotPingPong();
QString phoneStillStartingRoute();
QString routeChangedWhileDetourPrepared();
QString couldNotApplyDetour(const QString& why);

QString addRoutingServiceFirst();
QString alreadyFindingRoad();
QString routeChangedWhileFindingRoad();

const std::vector<FailureText>& playbackFailureTexts();

}  // namespace vepra::failures
