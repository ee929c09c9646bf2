#pragma once

#include "failures/failure_text.h"

#include <QString>

#include <vector>

// The failures of holding a place and of the address search.
namespace vepra::failures {

QString phoneStoppedHoldingPlace(const QString& why);
QString couldNotSavePlace(const QString& why);
QString noAddressSearch();
QString searchFailed();

const std::vector<FailureText>& placeFailureTexts();

}  // namespace vepra::failures
