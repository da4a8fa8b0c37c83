#pragma once
// The interface classes under which the audio child device publishes its
// subdevices; its MIDI ports are found among them by name. Kernel
// streaming defines them.

#include "platform/portcls/Ks.h"

namespace windows {

using portcls::KSCATEGORY_AUDIO;
using portcls::KSCATEGORY_CAPTURE;
using portcls::KSCATEGORY_RENDER;

} // namespace windows
