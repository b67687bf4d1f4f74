// The desktop's light or dark preference, as the XDG desktop portal gives it on the session bus
// (org.freedesktop.portal.Settings, namespace org.freedesktop.appearance, key color-scheme).
#pragma once

#include <functional>
#include <memory>

#include "kelvo_ui_export.h"

namespace kelvo::platform {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
enum class ColourScheme { no_preference = 0, prefer_dark = 1, prefer_light = 2 };

// Asks the portal and follows the preference while it lives, from Tcl's event loop on the thread
// that made it, with asynchronous calls only: that thread never waits on the bus (a stopped bus
// daemon, or a portal that never answers, only means nothing is heard). `seen` runs with the
// first answer and each change. Nothing is heard without libsystemd, a session bus or a portal;
// the watch then lets go of the bus by itself.
class KELVO_UI_EXPORT ColourSchemeWatch {
 public:
  using Seen = std::function<void(ColourScheme)>;
  explicit ColourSchemeWatch(Seen seen);
  ~ColourSchemeWatch();
  ColourSchemeWatch(const ColourSchemeWatch&) = delete;
  ColourSchemeWatch& operator=(const ColourSchemeWatch&) = delete;

  // True once the watch gave up (no libsystemd, bus or portal; for tests).
  bool ended() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  Seen seen_;
};

}  // namespace kelvo::platform
