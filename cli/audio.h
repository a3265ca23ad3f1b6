#pragma once

// What play and record share: choosing a device, and the message loop that
// carries the device's notifications until the work is done or a signal asks
// to stop.

#include <functional>
#include <string>

#include "components/EnhWave/EnhWave.h"

namespace cli {

// --device: "default" (the system's choice), a card number 0 to 9, or any
// device name ALSA knows, such as "null" or "hw:1,0".
struct DeviceChoice {
    TEWDev device = wvMapper;
    std::string name; // set when the name is ALSA's own
};
DeviceChoice ChooseDevice(const std::string& option);
// How the choice reads in a message: "default", "plughw:1", "null".
std::string DeviceLabel(const DeviceChoice& choice);

template <typename Component> void ApplyDevice(Component& component, const DeviceChoice& choice) {
    component.SetDevice(choice.device);
    component.SetDeviceName(choice.name);
}

// Runs this thread's message loop until done() holds (true) or a signal asks
// to stop (false); done() is asked again after each round of messages.
bool RunUntil(const std::function<bool()>& done);

// "cannot open audio device "NAME": REASON".
std::string OpenFailure(const DeviceChoice& choice, platform::MMRESULT result);

} // namespace cli
