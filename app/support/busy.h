// The sentence shown when the books were locked by another job: the HTTP layer's 503
// reply and the connectors' failure sentence both use it. A constant; thread-safe.
#pragma once

namespace support {

inline constexpr const char* BUSY =
    "Ledgerwick was busy with another job and could not finish this one. Wait a minute and try "
    "again. If it keeps happening, please restart Ledgerwick: quit it completely (Quit Ledgerwick "
    "in its window on the taskbar, or Quit from the Dock on a Mac) and open it again. Your books "
    "are safe.";

}  // namespace support
