#pragma once
// The device information record, read from the system once at start-up.
#include "bridge/portable/device_record.h"

namespace player {

// Never fails: a fact that cannot be read is left empty or out (see
// DeviceFacts).
DeviceRecord deviceInfo();

}  // namespace player
