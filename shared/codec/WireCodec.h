#pragma once

// The rotation count of the wire text codec. The agent, the membership server, the tablet
// application and the stored offline saves all rotate by this many Base64 characters, so it
// must never change once texts have been stored or peers deployed with it.

#include <cstddef>

inline constexpr std::size_t kWireRotation = 7;
