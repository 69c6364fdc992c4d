// What each button of the window does, the same in every front end: a ">",
// "Auto Test" and "Zapisz EEPROM >" send through the device link, the
// diskette saves and the open folder loads the configuration file. The
// front end hands the click over by the button's number.
#pragma once

#include "device_link.h"
#include "panel.h"

namespace kwv {

class Actions {
 public:
  explicit Actions(Panel& panel) : panel_(panel), link_(panel) {}

  // The click of SpeedButton<n>, run to its end. Why a send or a file
  // failed also goes to standard error, one line, where the desktop's
  // journal keeps it: the status texts do not say why.
  void click(int button);

 private:
  Panel& panel_;
  DeviceLink link_;
};

}  // namespace kwv
