// Sharing the schedule timer with browsers: the chosen reach and port and the two link tokens,
// kept in the store's settings, and the server that runs while sharing is on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "share/share_server.h"
#include "share/timer_sharing.h"

namespace kelvo::app {

// The choices of the Settings tab, as stored under "share_reach".
inline const std::string SHARE_OFF = "Off";
inline const std::string SHARE_THIS_COMPUTER = "This computer only";
inline const std::string SHARE_LOCAL_NETWORK = "Local network";
inline constexpr int DEFAULT_SHARE_PORT = 8391;

struct ShareLink {
  std::string what;  // "Presenter view", "Phone viewer", "Controller"
  std::string url;
};

// An origin as a browser sends it, lowercase and without a trailing slash; "" stays "".
// std::invalid_argument for anything but http:// or https:// and a host (and port).
std::string checked_origin(const std::string& origin);

class Sharing final : public TimerObserver {
 public:
  // Reads the settings and starts the server when the stored
  // reach is not Off. A server that cannot start leaves sharing off, with the reason in problem().
  // pages: the folder of the pages, relative to the working folder or absolute.
  Sharing(KelvoDb& store, tk::Interp& interp, const std::string& pages);
  ~Sharing();
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

  // Stores the reach and port and (re)starts or stops the server; throws what the store throws.
  void apply(const std::string& reach, int port);
  // The same with the one origin whose web pages may call the HTTP API ("" for none), as
  // "https://deck.example:8443"; std::invalid_argument for anything else.
  void apply(const std::string& reach, int port, const std::string& allowed_origin);
  // New tokens: every link given out so far stops working.
  void new_links();
  // Shares this timer while the server runs (and any later server), as its observer.
  void attach(TimerScreenOne& timer);
  void shown_changed() override;
  void timer_gone() noexcept override;

  const std::string& reach() const { return reach_; }
  int asked_port() const { return port_; }
  const std::string& allowed_origin() const { return allowed_origin_; }
  int port() const { return server_ ? server_->port() : 0; }  // 0 while off
  bool on() const { return server_ != nullptr; }
  const std::string& problem() const { return problem_; }
  std::vector<ShareLink> links() const;  // nothing while off
  // The HTTP API's requests refused since the server started; none while off.
  share::ApiRefusals api_refusals() const;

  static std::vector<std::string> reaches() { return {SHARE_OFF, SHARE_THIS_COMPUTER, SHARE_LOCAL_NETWORK}; }

 private:
  void restart();
  void ensure_tokens();  // made and stored the first time sharing goes on
  KelvoDb& store_;
  tk::Interp& interp_;
  std::string pages_;
  std::string reach_ = SHARE_OFF;
  int port_ = DEFAULT_SHARE_PORT;
  std::string allowed_origin_;
  std::string view_token_;
  std::string control_token_;
  std::string problem_;
  TimerScreenOne* timer_ = nullptr;  // the timer observed, until it goes
  std::unique_ptr<share::ShareServer> server_;
  std::unique_ptr<share::TimerSharing> sharing_;
};

}  // namespace kelvo::app
