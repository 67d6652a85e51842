// The program's version, fixed at build time.
#pragma once

namespace support {
inline constexpr const char* VERSION = LWK_VERSION;
inline constexpr const char* APP_NAME = "Ledgerwick";
}  // namespace support
