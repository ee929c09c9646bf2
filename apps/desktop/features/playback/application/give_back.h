#pragma once

#include "features/devices/domain/device.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

class AndroidDriver;
class IphoneDriver;

// Gives a phone its real location back when no run of this program holds it any more (a run a
// crash ended), with Stop's own steps: an iPhone through pymobiledevice3's clear (in the tunnel
// form from iOS 17); an Android phone through a new link to the companion app, its stop, and the
// forward removed. None once done, else why not. Never throws.
QCoro::Task<std::optional<QString>> giveBackRealLocation(IphoneDriver& iphone, AndroidDriver& android, Device device);

}  // namespace vepra
