#pragma once

#include <QString>

namespace vepra {

// The release as the build sets it: a version and a build number joined by "+".
QString appReleaseText();
// "1.0.2 (24)" for "1.0.2+24"; a text without exactly one "+" as it is.
QString appReleaseShown(const QString& release = appReleaseText());

}  // namespace vepra
