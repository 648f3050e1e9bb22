#pragma once

#include "core/ports/network.hpp"

namespace vesk {

// The kernel's interfaces in index order, through rtnetlink: name (as GUID and friendly name),
// a description from the link kind or the driver, up and running, the link type mapped to the
// Windows interface types the classification knows, and whether an IPv4 default route in any
// routing table leaves through it.
RawAdapterList kernelAdapters();

}  // namespace vesk
